// getsqlfield, execsql, getoption, sqlquote and their log lines,
// against a fresh embedded database.
#include "host/mdlgetsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

// Adds an OPTIONEN table and a small table T to DbTest's fresh database before each test.
class DbHelpers : public DbTest {
protected:
  void SetUp() override {
    DbTest::SetUp();
    db->execAll({"CREATE TABLE OPTIONEN (NAME VARCHAR(50), WERT VARCHAR(250))",
              "CREATE TABLE T (ID INTEGER, NAME VARCHAR(40))"});
  }
};

// rfind starting at position 0 can only match at the start, so it works as a starts-with test.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

// Only the first column of the first row in ORDER BY order is returned; the other columns and rows
// are ignored.
TEST_F(DbHelpers, GetSqlFieldReturnsFirstColumnOfFirstRow) {
  ASSERT_TRUE(execsql("INSERT INTO T VALUES (1, 'eins')"));
  ASSERT_TRUE(execsql("INSERT INTO T VALUES (2, 'zwei')"));
  EXPECT_EQ(getsqlfield("SELECT NAME, ID FROM T ORDER BY ID"), "eins");
  EXPECT_EQ(getsqlfield("SELECT ID FROM T WHERE NAME LIKE 'zwei'"), "2");
  // Successful calls log nothing, which lets the later tests count their log lines exactly.
  EXPECT_TRUE(db->logTexts().empty());
}

// No row and a NULL value (next test) both give "", so callers cannot tell them apart.
TEST_F(DbHelpers, GetSqlFieldOfNoRowIsEmpty) {
  EXPECT_EQ(getsqlfield("SELECT NAME FROM T WHERE ID = 99"), "");
  EXPECT_TRUE(db->logTexts().empty());
}

TEST_F(DbHelpers, GetSqlFieldOfNullIsEmpty) {
  ASSERT_TRUE(execsql("INSERT INTO T (ID) VALUES (3)"));
  EXPECT_EQ(getsqlfield("SELECT NAME FROM T WHERE ID = 3"), "");
  EXPECT_EQ(getsqlfield("SELECT NULL FROM RDB$DATABASE"), "");
  EXPECT_TRUE(db->logTexts().empty());
}

// A statement that fails to parse gives "" and exactly one log line.
TEST_F(DbHelpers, GetSqlFieldOfSyntaxErrorIsEmptyAndLogsOneLine) {
  const std::string sql = "SELEC NAME FROM T";
  EXPECT_EQ(getsqlfield(sql), "");
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(db->countLog("Fehler bei Get-SQL Field. "), 1);
  // "Fehler bei Get-SQL Field. " + '"' + sql + ": " + Firebird's message; the
  // message's line breaks show as <LF>, no closing quote follows the SQL.
  EXPECT_TRUE(startsWith(texts[0], "Fehler bei Get-SQL Field. \"SELEC NAME FROM T: Dynamic SQL Error<LF>"))
      << texts[0];
  EXPECT_NE(texts[0].find("Token unknown"), std::string::npos) << texts[0];
  const auto lines = db->logLines();
  // Characters 22 to 30 of the raw log line hold the level, which is EMERGENCY for this failure.
  EXPECT_EQ(lines[0].substr(22, 9), "EMERGENCY");
}

TEST_F(DbHelpers, GetSqlFieldOfUnknownTableLogsFirebirdMessage) {
  EXPECT_EQ(getsqlfield("SELECT X FROM NICHTDA"), "");
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(startsWith(texts[0], "Fehler bei Get-SQL Field. \"SELECT X FROM NICHTDA: "));
  // find and rfind differ only when the table name occurs twice: once in the echoed SQL and once
  // in the database's message.
  EXPECT_NE(texts[0].find("NICHTDA"), texts[0].rfind("NICHTDA")) << "message names the table";
}

// A statement that touches zero rows still counts as success.
TEST_F(DbHelpers, ExecSqlOfUpdateMatchingNothingIsTrue) {
  EXPECT_TRUE(execsql("UPDATE T SET NAME = 'x' WHERE ID = 12345"));
  EXPECT_TRUE(db->logTexts().empty());
}

TEST_F(DbHelpers, ExecSqlFailureIsFalseAndLogged) {
  EXPECT_FALSE(execsql("UPDATE NICHTDA SET A = 1"));
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(startsWith(texts[0], "Fehler bei Exec-SQL. \"UPDATE NICHTDA SET A = 1: ")) << texts[0];
}

TEST_F(DbHelpers, EveryStatementCommitsOnItsOwn) {
  ASSERT_TRUE(execsql("INSERT INTO T VALUES (7, 'sieben')"));
  // visible to a new connection at once
  EXPECT_EQ(db->value("SELECT NAME FROM T WHERE ID = 7"), "sieben");
  // a failing statement leaves nothing behind
  EXPECT_FALSE(execsql("INSERT INTO T VALUES (8, 'x') RETURNING NICHTDA"));
  EXPECT_EQ(getsqlfield("SELECT COUNT(*) FROM T WHERE ID = 8"), "0");
}

// The sequence and trigger fill ID, so RETURNING through getsqlfield yields 1 and then 2, and
// db->value sees row 2 as committed.
TEST_F(DbHelpers, InsertReturningThroughGetSqlFieldIsCommitted) {
  db->execAll({"CREATE SEQUENCE GEN_T_ID",
            "CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT POSITION 0 AS "
            "BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_T_ID, 1); END"});
  EXPECT_EQ(getsqlfield("INSERT INTO T (NAME) VALUES ('neu') RETURNING ID"), "1");
  EXPECT_EQ(getsqlfield("INSERT INTO T (NAME) VALUES ('neu2') RETURNING ID"), "2");
  EXPECT_EQ(db->value("SELECT NAME FROM T WHERE ID = 2"), "neu2");
  // An update that matches no row gives "" with RETURNING, and logs nothing.
  EXPECT_EQ(getsqlfield("UPDATE T SET NAME = 'y' WHERE ID = 99 RETURNING ID"), "");
  EXPECT_TRUE(db->logTexts().empty());
}

// getoption falls back to its default when the name is missing, the value is empty or the value is
// NULL, but keeps "0"; a row named NULL is just a name.
TEST_F(DbHelpers, GetOption) {
  ASSERT_TRUE(execsql("INSERT INTO OPTIONEN VALUES ('LEER', '')"));
  ASSERT_TRUE(execsql("INSERT INTO OPTIONEN VALUES ('NULL_WERT', NULL)"));
  ASSERT_TRUE(execsql("INSERT INTO OPTIONEN VALUES ('NULL', '0')"));
  ASSERT_TRUE(execsql("INSERT INTO OPTIONEN VALUES ('PASSENC', '1')"));
  // The doubled quote is stored as one, and getoption quotes the name it looks up, so "O'Brien"
  // finds this row.
  ASSERT_TRUE(execsql("INSERT INTO OPTIONEN VALUES ('O''Brien', 'quote')"));
  EXPECT_EQ(getoption("FEHLT", "std"), "std");
  EXPECT_EQ(getoption("LEER", "std"), "std");
  EXPECT_EQ(getoption("NULL_WERT", "std"), "std");
  EXPECT_EQ(getoption("NULL", "std"), "0");
  EXPECT_EQ(getoption("PASSENC", "0"), "1");
  EXPECT_EQ(getoption("O'Brien", ""), "quote");
  // The name is compared with LIKE, so "PASS%" finds PASSENC.
  EXPECT_EQ(getoption("PASS%", ""), "1"); // LIKE: % is a wildcard
  EXPECT_TRUE(db->logTexts().empty());
}

// In logged statements, the values of password and login-key columns are replaced by *** and the
// rest of the text is kept.
TEST_F(DbHelpers, FailedStatementsLogNoPasswords) {
  // BENUTZER does not exist here: both statements fail and are logged, with
  // the values of password and login-key columns left out.
  EXPECT_EQ(getsqlfield("SELECT BENUTZERNAME FROM BENUTZER WHERE LOWER(BENUTZERNAME) LIKE 'anna' "
                        "AND (PASSWORT LIKE 'Ge''heim1' OR passwort like '0c89fa0f301cccba')"),
            "");
  EXPECT_FALSE(execsql("UPDATE BENUTZER SET PASSWORT='neu', LOGINKEY = 'k3y' WHERE BENUTZERNAME LIKE 'anna'"));
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(startsWith(texts[0], "Fehler bei Get-SQL Field. \"SELECT BENUTZERNAME FROM BENUTZER WHERE "
                                   "LOWER(BENUTZERNAME) LIKE 'anna' AND (PASSWORT LIKE '***' OR "
                                   "passwort like '***'): "))
      << texts[0];
  EXPECT_TRUE(startsWith(texts[1], "Fehler bei Exec-SQL. \"UPDATE BENUTZER SET PASSWORT='***', LOGINKEY = "
                                   "'***' WHERE BENUTZERNAME LIKE 'anna': "))
      << texts[1];
  // None of the secret values may appear anywhere in either line.
  for (const auto& t : texts)
    for (const char* secret : {"heim1", "0c89fa0f301cccba", "neu'", "k3y"})
      EXPECT_EQ(t.find(secret), std::string::npos) << t;
}

// sqlquote wraps the text in quotes and doubles each inner quote, so two quotes become six.
TEST(DbSqlQuote, DoublesInnerQuotes) {
  EXPECT_EQ(sqlquote(""), "''");
  EXPECT_EQ(sqlquote("abc"), "'abc'");
  EXPECT_EQ(sqlquote("O'Brien"), "'O''Brien'");
  EXPECT_EQ(sqlquote("''"), "''''''");
}

TEST_F(DbHelpers, UnreachableDatabaseLogsAndReturnsEmptyOrFalse) {
  // Compared at the end: failed attempts must leave the idle connection count as it was.
  const std::size_t idleBefore = idleconnectioncount();
  TFDConnection broken;
  broken.Params = TestDatabase::paramsFor(db->folder.path() + "fehlt/nicht.fdb");
  // From here on, every helper goes through the connection to a file that does not exist.
  registermainconnection(&broken);
  EXPECT_EQ(getsqlfield("SELECT 1 FROM RDB$DATABASE"), "");
  EXPECT_FALSE(execsql("UPDATE T SET ID = 1"));
  EXPECT_EQ(getoption("X", "vorgabe"), "vorgabe");
  // createconnection throws DatabaseError, while the helpers above log and fall back.
  EXPECT_THROW(createconnection(), DatabaseError);
  // The fixture's connection is put back before the ASSERT below, which could otherwise end the
  // test while the broken one is still registered.
  registermainconnection(&db->connection);

  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(startsWith(texts[0], "Fehler bei Get-SQL Field. \"SELECT 1 FROM RDB$DATABASE: ")) << texts[0];
  EXPECT_NE(texts[0].find("nicht.fdb"), std::string::npos) << texts[0];
  EXPECT_TRUE(startsWith(texts[1], "Fehler bei Exec-SQL. \"UPDATE T SET ID = 1: ")) << texts[1];
  // The third line is getoption's own query, showing that the option name is quoted and compared
  // with LIKE.
  EXPECT_TRUE(startsWith(texts[2], "Fehler bei Get-SQL Field. \"SELECT WERT FROM OPTIONEN WHERE NAME LIKE 'X': "));
  EXPECT_EQ(idleconnectioncount(), idleBefore);
}

// A drive-letter path is treated as a local file; it fails here, and the log line keeps the path
// with its backslashes.
TEST_F(DbHelpers, WindowsDrivePathIsNoHostAndFailsCleanly) {
  TFDConnection windows;
  windows.Params = TestDatabase::paramsFor("C:\\Programme\\ZIRA\\VAZI.fdb");
  registermainconnection(&windows);
  EXPECT_EQ(getsqlfield("SELECT 1 FROM RDB$DATABASE"), "");
  registermainconnection(&db->connection);
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("C:\\Programme\\ZIRA\\VAZI.fdb"), std::string::npos) << texts[0];
}

// With no main connection, both calls log one line each and return "" or false.
TEST_F(DbHelpers, NoMainConnectionLogsAndReturnsEmpty) {
  registermainconnection(nullptr);
  EXPECT_EQ(getsqlfield("SELECT 1 FROM RDB$DATABASE"), "");
  EXPECT_FALSE(execsql("UPDATE T SET ID = 1"));
  registermainconnection(&db->connection);
  EXPECT_EQ(db->logTexts().size(), 2u);
}

// createdatabasefile throws both for a file that exists and for a folder that does not.
TEST_F(DbHelpers, CreateDatabaseFileRefusesExistingFile) {
  EXPECT_THROW(createdatabasefile(TestDatabase::paramsFor(db->path)), DatabaseError);
  EXPECT_THROW(createdatabasefile(TestDatabase::paramsFor(db->folder.path() + "nicht/da/x.fdb")),
               DatabaseError);
}

TEST_F(DbHelpers, CreatedDatabaseHasWindows1252DefaultAndDialect3) {
  // getsqlfield reads through the registered main connection, so the same check applies to
  // whichever file is registered.
  const auto check = [](const std::string& forcedWrites) {
    EXPECT_EQ(getsqlfield("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "WIN1252");
    EXPECT_EQ(getsqlfield("SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "3");
    EXPECT_EQ(getsqlfield("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), forcedWrites);
    const std::string pageSize = getsqlfield("SELECT MON$PAGE_SIZE FROM MON$DATABASE");
    // Either page size is accepted.
    EXPECT_TRUE(pageSize == "8192" || pageSize == "16384") << pageSize;
  };
  // The fixture's file has forced writes off.
  check("0"); // the fixture's file
  TFDConnection other;
  other.Params = TestDatabase::paramsFor(db->folder.path() + "default.fdb");
  createdatabasefile(other.Params);
  registermainconnection(&other);
  // A file made by createdatabasefile has forced writes on by default.
  check("1"); // forced writes are the default
  registermainconnection(&db->connection);
  EXPECT_TRUE(db->logTexts().empty());
}
