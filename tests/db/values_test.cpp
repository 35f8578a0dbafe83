// Values read as text, Windows-1252 round trips and queries over several rows.
#include "host/mdlgetsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class DbValues : public DbTest {};

struct Case {
  const char* expression; // selected FROM RDB$DATABASE
  std::string expected;
};

} // namespace

TEST_F(DbValues, TextFormOfEveryColumnType) {
  const Case cases[] = {
      {"CAST(7 AS SMALLINT)", "7"},
      {"CAST(-42 AS INTEGER)", "-42"},
      {"CAST(9223372036854775807 AS BIGINT)", "9223372036854775807"},
      {"CAST(12.5 AS NUMERIC(10,2))", "12,50"},
      {"CAST(-0.5 AS NUMERIC(4,2))", "-0,50"},
      {"CAST(1234.5678 AS DECIMAL(18,4))", "1234,5678"},
      {"CAST(0 AS NUMERIC(18,3))", "0,000"},
      {"CAST(3 AS NUMERIC(9,0))", "3"},
      {"CAST(12.5 AS FLOAT)", "12,5"},
      {"CAST(0.1 AS FLOAT)", "0,1"},
      {"CAST(0.1 AS DOUBLE PRECISION)", "0,1"},
      {"CAST(-123456.789 AS DOUBLE PRECISION)", "-123456,789"},
      {"CAST(1e20 AS DOUBLE PRECISION)", "1E20"},
      {"CAST(2 AS DOUBLE PRECISION)", "2"},
      {"DATE '2024-03-05'", "05.03.2024"},
      {"TIME '14:07:09.1234'", "14:07:09"},
      {"TIME '00:00:00'", "00:00:00"},
      {"TIMESTAMP '2024-03-05 14:07:09.5'", "05.03.2024 14:07:09"},
      {"TIMESTAMP '2024-03-05 00:00:00'", "05.03.2024 00:00:00"},
      {"TIMESTAMP '0099-12-31 23:59:59'", "31.12.0099 23:59:59"},
      {"TRUE", "True"},
      {"FALSE", "False"},
      {"CAST(NULL AS INTEGER)", ""},
      {"CAST(NULL AS VARCHAR(5))", ""},
      {"CAST('ab' AS CHAR(5))", "ab   "},
      {"CAST('x y ' AS VARCHAR(10))", "x y "},
      {"CAST('' AS VARCHAR(10))", ""},
      {"CAST('Text' AS BLOB SUB_TYPE 1)", "Text"},
      {"CAST(x'41FF0042' AS BLOB SUB_TYPE 0)", std::string("A\xFF\0B", 4)},
      {"CAST(x'00FF' AS CHAR(2) CHARACTER SET OCTETS)", std::string("\0\xFF", 2)},
      {"'Straße' || ' ' || 'Nr.'", "Straße Nr."},
      {"1 + 2", "3"},
      {"7 / 2", "3"},
      {"1.0 * 7 / 2", "3,5"},       // scale 1: one decimal
      {"1.00 * 7 / 2", "3,50"},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT ") + c.expression + " FROM RDB$DATABASE";
    EXPECT_EQ(getsqlfield(sql), c.expected) << sql;
  }
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}

TEST_F(DbValues, TextFormOfStoredColumns) {
  db->execAll({"CREATE TABLE ALLES (I INTEGER, N NUMERIC(15,2), D DOUBLE PRECISION, "
            "DT DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, C CHAR(4), V VARCHAR(10), "
            "TB BLOB SUB_TYPE 1, BB BLOB SUB_TYPE 0)",
            "INSERT INTO ALLES VALUES (5, 1999.9, 2.25, '2023-12-24', '18:30:00', "
            "'2023-12-24 18:30:05', TRUE, 'ä', 'Übung', 'Blöcke', x'0102')"});
  auto connection = createconnection();
  auto q = ExecuteSQL(*connection, "SELECT * FROM ALLES");
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->AsString("I"), "5");
  EXPECT_EQ(q->AsString("N"), "1999,90");
  EXPECT_EQ(q->AsString("D"), "2,25");
  EXPECT_EQ(q->AsString("DT"), "24.12.2023");
  EXPECT_EQ(q->AsString("TM"), "18:30:00");
  EXPECT_EQ(q->AsString("TS"), "24.12.2023 18:30:05");
  EXPECT_EQ(q->AsString("B"), "True");
  EXPECT_EQ(q->AsString("C"), "ä   ");
  EXPECT_EQ(q->AsString("V"), "Übung");
  EXPECT_EQ(q->AsString("TB"), "Blöcke");
  EXPECT_EQ(q->AsString("BB"), std::string("\x01\x02", 2));
  EXPECT_EQ(q->AsInteger(0), 5);
  EXPECT_EQ(q->AsInteger(1), 2000); // rounded
  EXPECT_THROW(q->AsInteger(8), DatabaseError);
  EXPECT_FALSE(q->IsNull(0));
}

TEST_F(DbValues, Windows1252RoundTrip) {
  db->exec("CREATE TABLE TEXTE (ID INTEGER, W VARCHAR(40), B BLOB SUB_TYPE 1)");
  ASSERT_TRUE(execsql("INSERT INTO TEXTE VALUES (1, 'ÄÖÜß€„“’ 🚒', 'Blob mit Ümlaut – €')"));
  // What Windows-1252 cannot hold becomes "?" before it reaches the database.
  EXPECT_EQ(getsqlfield("SELECT W FROM TEXTE WHERE ID = 1"), "ÄÖÜß€„“’ ?");
  EXPECT_EQ(getsqlfield("SELECT CHAR_LENGTH(W) FROM TEXTE WHERE ID = 1"), "10");
  EXPECT_EQ(getsqlfield("SELECT B FROM TEXTE WHERE ID = 1"), "Blob mit Ümlaut – €");
  EXPECT_EQ(getsqlfield("SELECT ID FROM TEXTE WHERE W LIKE 'ÄÖÜß€%'"), "1");
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}

// An older installation's database: ISO-8859-1 columns refuse the rest of
// Windows-1252, so statements carry its closest ISO-8859-1 form instead.
TEST(DbLatin1Columns, TypographicCharactersAreStoredInTheirClosestForm) {
  TestDatabase db("ISO8859_1");
  db.exec("CREATE TABLE TEXTE (ID INTEGER, L VARCHAR(100), B BLOB SUB_TYPE 1)");
  const struct {
    std::string typed, stored;
  } cases[] = {
      {"5 € – „Einsatz“ — ‚kurz‘", "5 EUR - \"Einsatz\" - 'kurz'"},
      {"Rock’n’Roll", "Rock'n'Roll"}, // apostrophes inside the literal stay in it
      {"Œuvre œ Š š Ž ž Ÿ ƒ", "OEuvre oe S s Z z Y f"},
      {"… ™ • ‹› ˆ ˜ † ‡ ‰", "... (TM) · <> ^ ~ + ++ o/oo"},
      {"Straße Äöü ½ ©", "Straße Äöü ½ ©"},
      {"🚒", "?"},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    const std::string literal = "'" + c.typed + "'";
    ASSERT_TRUE(execsql("INSERT INTO TEXTE VALUES (" + std::to_string(id) + ", " + literal + ", " +
                        literal + ")"))
        << c.typed;
    EXPECT_EQ(getsqlfield("SELECT L FROM TEXTE WHERE ID = " + std::to_string(id)), c.stored);
    EXPECT_EQ(getsqlfield("SELECT B FROM TEXTE WHERE ID = " + std::to_string(id)), c.stored);
    // Comparisons fold the same way, so the typed text finds its row.
    EXPECT_EQ(getsqlfield("SELECT ID FROM TEXTE WHERE L = " + literal), std::to_string(id));
  }
  EXPECT_TRUE(db.logTexts().empty()) << db.logTexts().front();
}

// The question is asked per attachment: a Windows-1252 database in the same
// process keeps every character.
TEST(DbLatin1Columns, OnlyDatabasesWithLatin1ColumnsFold) {
  TestDatabase latin1("ISO8859_1");
  EXPECT_EQ(getsqlfield("SELECT '€' FROM RDB$DATABASE"), "EUR");
  TestDatabase windows; // registers itself as the main connection
  EXPECT_EQ(getsqlfield("SELECT '€' FROM RDB$DATABASE"), "€");
  // A Windows-1252 database with one ISO-8859-1 column folds from its next attachment on.
  windows.exec("CREATE TABLE ALT (T VARCHAR(10) CHARACTER SET ISO8859_1)");
  clearconnectionpool();
  ASSERT_TRUE(execsql("INSERT INTO ALT VALUES ('€')"));
  EXPECT_EQ(getsqlfield("SELECT T FROM ALT"), "EUR");
}

TEST_F(DbValues, TextBlobRoundTrip) {
  db->exec("CREATE TABLE BLOBS (ID INTEGER, B BLOB SUB_TYPE 1 CHARACTER SET WIN1252)");
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "Zeile ä " + std::to_string(i) + "\n";
  auto connection = createconnection();
  ExecuteSQLp(*connection, "INSERT INTO BLOBS VALUES (1, '" + std::string("Größe €") + "')");
  ExecuteSQLp(*connection, "INSERT INTO BLOBS VALUES (2, '" + big.substr(0, 30000) + "')");
  auto q = ExecuteSQL(*connection, "SELECT B FROM BLOBS ORDER BY ID");
  EXPECT_EQ(q->AsString(0), "Größe €");
  q->Next();
  EXPECT_EQ(q->AsString(0), big.substr(0, 30000));
}

TEST_F(DbValues, QueryIteratesSeveralRows) {
  db->exec("CREATE TABLE EM (ID INTEGER, RUFNAME VARCHAR(30))");
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(execsql("INSERT INTO EM VALUES (" + std::to_string(i) + ", 'Florian " +
                        std::to_string(i) + "')"));
  auto connection = createconnection();
  auto q = ExecuteSQL(*connection, "SELECT ID, RUFNAME AS \"Name\" FROM EM ORDER BY ID DESC");
  EXPECT_TRUE(q->Active());
  EXPECT_EQ(q->FieldCount(), 2);
  EXPECT_EQ(q->FieldName(0), "ID");
  EXPECT_EQ(q->FieldName(1), "Name");
  EXPECT_EQ(q->FieldIndex("rufname"), -1);
  EXPECT_EQ(q->FieldIndex("NAME"), 1);
  EXPECT_EQ(q->FieldIndex("id"), 0);
  EXPECT_THROW((void)q->AsString("fehlt"), DatabaseError);
  std::vector<std::string> names;
  while (!q->Eof()) {
    names.push_back(q->AsString("name"));
    q->Next();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Florian 5", "Florian 4", "Florian 3", "Florian 2",
                                             "Florian 1"}));
  EXPECT_EQ(q->RecordCount(), 5);
  q->Close();
  EXPECT_FALSE(q->Active());
  EXPECT_TRUE(q->Eof());

  // A query on an empty result starts at Eof; its fields read as NULL.
  auto empty = ExecuteSQL(*connection, "SELECT ID FROM EM WHERE ID > 100");
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_EQ(empty->AsString(0), "");
  EXPECT_TRUE(empty->IsNull(0));
}

TEST_F(DbValues, QueriesOnOneConnectionRunSideBySide) {
  db->exec("CREATE TABLE A (ID INTEGER)");
  db->execAll({"INSERT INTO A VALUES (1)", "INSERT INTO A VALUES (2)", "INSERT INTO A VALUES (3)"});
  auto connection = createconnection();
  auto outer = ExecuteSQL(*connection, "SELECT ID FROM A ORDER BY ID");
  int sum = 0;
  while (!outer->Eof()) {
    auto inner = ExecuteSQL(*connection, "SELECT ID * 10 FROM A WHERE ID = " + outer->AsString(0));
    sum += static_cast<int>(inner->AsInteger(0));
    ExecuteSQLp(*connection, "UPDATE A SET ID = ID WHERE ID = " + outer->AsString(0));
    outer->Next();
  }
  EXPECT_EQ(sum, 60);
}

TEST_F(DbValues, QueryReopensWhenItsSqlChanges) {
  auto connection = createconnection();
  auto q = createquery(*connection);
  q->SQL = "SELECT 1 FROM RDB$DATABASE";
  q->Open();
  EXPECT_EQ(q->AsString(0), "1");
  q->SQL = "SELECT 2 FROM RDB$DATABASE";
  q->Open();
  EXPECT_EQ(q->AsString(0), "2");
  q->SQL = "UPDATE RDB$DATABASE SET RDB$DESCRIPTION = NULL WHERE 1 = 0";
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 0);
  EXPECT_FALSE(q->Active());
}

TEST_F(DbValues, ExecSqlReportsRowsAffected) {
  db->exec("CREATE TABLE R (ID INTEGER)");
  db->execAll({"INSERT INTO R VALUES (1)", "INSERT INTO R VALUES (2)", "INSERT INTO R VALUES (3)"});
  auto connection = createconnection();
  auto q = createquery(*connection);
  q->SQL = "UPDATE R SET ID = ID + 10 WHERE ID >= 2";
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
}

TEST_F(DbValues, ConnectionClosedBeforeItsQuery) {
  auto connection = createconnection();
  auto q = ExecuteSQL(*connection, "SELECT 5 FROM RDB$DATABASE");
  connection->close(); // closes the query too
  EXPECT_FALSE(q->Active());
  connection.reset();   // the query outlives its connection without harm
  EXPECT_THROW(q->Open(), DatabaseError);
}

TEST_F(DbValues, OpenOnClosedConnectionConnects) {
  TFDConnection c;
  c.Params = db->connection.Params;
  int hooks = 0;
  c.afterConnect = [&] { ++hooks; };
  TFDQuery q(c);
  q.SQL = "SELECT 'ok' FROM RDB$DATABASE";
  q.Open();
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(q.AsString(0), "ok");
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(c.param("database"), db->path);
  EXPECT_EQ(c.param("charACTERset"), "win1252");
}

TEST_F(DbValues, SelectsThatWriteStillWork) {
  // SELECTs run in read-only transactions; one that turns out to write runs
  // again in a read-write transaction, invisibly to the caller.
  db->execAll({"CREATE SEQUENCE GEN_X",
               "CREATE TABLE PROTOKOLL (ID INTEGER)",
               "CREATE PROCEDURE NEUE_ID RETURNS (ID INTEGER) AS BEGIN "
               "ID = GEN_ID(GEN_X, 1); INSERT INTO PROTOKOLL VALUES (:ID); SUSPEND; END"});
  EXPECT_EQ(getsqlfield("SELECT GEN_ID(GEN_X, 1) FROM RDB$DATABASE"), "1");
  EXPECT_EQ(getsqlfield("SELECT NEXT VALUE FOR GEN_X FROM RDB$DATABASE"), "2");
  // The sequence is not transactional: the read-only attempt may use up a value.
  const std::string a = getsqlfield("SELECT ID FROM NEUE_ID");
  const std::string b = getsqlfield("  select ID from NEUE_ID");
  const std::string c = getsqlfield("WITH X AS (SELECT ID FROM NEUE_ID) SELECT ID FROM X");
  EXPECT_EQ(getsqlfield("SELECT LIST(ID) FROM (SELECT ID FROM PROTOKOLL ORDER BY ID)"), a + "," + b + "," + c);
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}

TEST_F(DbValues, ExecuteBlockAndProcedures) {
  db->execAll({"CREATE TABLE EB (ID INTEGER)",
               "CREATE PROCEDURE ZWEI RETURNS (A INTEGER, B VARCHAR(10)) AS BEGIN A = 2; B = 'zwei'; END"});
  EXPECT_EQ(getsqlfield("EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; X = 2; SUSPEND; END"), "1");
  EXPECT_TRUE(execsql("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3) DO BEGIN "
                      "INSERT INTO EB VALUES (:I); I = I + 1; END END"));
  EXPECT_EQ(getsqlfield("SELECT COUNT(*) FROM EB"), "3");
  EXPECT_EQ(getsqlfield("EXECUTE PROCEDURE ZWEI"), "2");
  auto connection = createconnection();
  auto q = ExecuteSQL(*connection, "EXECUTE PROCEDURE ZWEI");
  EXPECT_EQ(q->AsString("B"), "zwei");
  EXPECT_EQ(q->RecordCount(), 1);
  q->Next();
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(execsql("EXECUTE PROCEDURE ZWEI"));
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}
