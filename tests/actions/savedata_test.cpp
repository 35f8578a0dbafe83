// The statement builders on the fixture database: what reaches a row, what
// is logged when the database refuses, and what never reaches it.
#include "actionfixture.h"

#include "actions/mdlsavedata.h"

#include <algorithm>

namespace {

// Fixture that adds a check over the log lines newlog returns, on top of the request, session and
// database helpers of ActionTest.
class SaveDataTest : public ActionTest {
protected:
  // Matches by prefix only, because each logged statement ends with ": " followed by the
  // database's own message, which the tests do not pin down.
  bool logged(const std::string& prefix) const {
    const auto lines = newlog();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

// Each parameter whose name starts with "field" becomes a column, matched without regard to case
// ("FIELDmeldender" reaches MELDENDER), while action and target are not columns; values arrive
// unchanged, quote and equals sign included.
TEST_F(SaveDataTest, InsertWritesEveryFieldParameterAsGiven) {
  const auto req = request({{"action", "saverm"},
                            {"fieldEINSATZNUMMER", "17"},
                            {"FIELDmeldender", "O'Brien"},
                            {"fieldMELDUNG", "Lage=unklar"},
                            {"fieldADD_USER", "insert-test"},
                            {"target", "einsatz"}});
  ASSERT_TRUE(insertsql(req, "RUECKMELDUNGEN")) << testing::PrintToString(newlog());
  // IIF yields '+' when CHECKSUM is filled, so the expected "|+" shows insertsql set a checksum
  // column that no request parameter named.
  EXPECT_EQ(value("SELECT EINSATZNUMMER || '|' || MELDENDER || '|' || MELDUNG || '|' || "
                  "IIF(CHECKSUM IS NULL, '-', '+') FROM RUECKMELDUNGEN WHERE ADD_USER = 'insert-test'"),
            "17|O'Brien|Lage=unklar|+");

  // insertreturnid answers with the new row's ID as text, which is then spliced straight into the
  // query below.
  const std::string id = insertreturnid(request({{"fieldNAME", "Neuer Patient"}}), "PATIENTEN");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(value("SELECT NAME FROM PATIENTEN WHERE ID = " + id), "Neuer Patient");
}

// A statement the database refuses is logged with its complete text, so the exact column list,
// value list and checksum can be read from the log.
TEST_F(SaveDataTest, RefusedStatementsAreLoggedWithTheirText) {
  // The checksum literal joins ADD_USER (missing here) and EINTRAG; the
  // table name counts in any case.
  EXPECT_FALSE(insertsql(request({{"fieldGIBTSNICHT", "1"}, {"fieldEINTRAG", "Zaun"}}), "massnahmen"));
  // Columns and values follow the order of the parameters, and the checksum column and its value
  // come last: with ADD_USER absent, the hash is built from "" and the EINTRAG value "Zaun".
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. \"INSERT INTO massnahmen (GIBTSNICHT,EINTRAG,checksum) "
                     "VALUES ('1','Zaun'," + checksumhash("", "Zaun") + "): "))
      << testing::PrintToString(newlog());

  // With no field parameters, insertsql still sends a statement with empty lists, which the
  // database refuses; PATIENTEN gets no checksum column, unlike RUECKMELDUNGEN and massnahmen.
  EXPECT_FALSE(insertsql(request({{"action", "x"}}), "PATIENTEN"));
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. \"INSERT INTO PATIENTEN () VALUES (): "));
  // The returning variant appends RETURNING ID to the same statement and gives "" when it is
  // refused.
  EXPECT_EQ(insertreturnid(request({}), "PATIENTEN"), "");
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. \"INSERT INTO PATIENTEN () VALUES () RETURNING ID: "));

  // Arguments after the request are the table, the key column and an extra condition, which is
  // empty here.
  EXPECT_FALSE(updatesql(request({{"fieldGIBTSNICHT", "1"}, {"keyvalue", "FL 2"}}), "EINSATZMITTEL", "RUFNAME", ""));
  // The key is compared with LIKE and a backslash escape, and the key value is quoted like any
  // field value.
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. \"UPDATE EINSATZMITTEL SET GIBTSNICHT='1' WHERE RUFNAME "
                     "LIKE 'FL 2' ESCAPE '\\'  (%s): "))
      << testing::PrintToString(newlog());
}

TEST_F(SaveDataTest, UpdateTouchesOnlyTheKeyedRowsThatMeetTheExtraCondition) {
  // The extra condition is appended verbatim after the key comparison, so it must bring its own
  // leading " AND ".
  ASSERT_TRUE(updatesql(request({{"fieldBESATZUNG_PA", "3"}, {"keyvalue", "FL 1"}}), "EM_EINSAETZE", "RUFNAME",
                        " AND AKTIV=1"));
  // LIST joins every row that received the value, so the single "FL 1:1" shows that only the
  // active row of FL 1 was changed.
  EXPECT_EQ(value("SELECT LIST(RUFNAME || ':' || AKTIV) FROM EM_EINSAETZE WHERE BESATZUNG_PA = 3"), "FL 1:1");

  // A key is a value, not a pattern.
  ASSERT_TRUE(updatesql(request({{"fieldZUSATZ", "genau"}, {"keyvalue", "RTW_1"}}), "EINSATZMITTEL", "RUFNAME", ""));
  // Passed as a raw LIKE pattern, "%" would match every call sign; the count of 0 below shows it
  // was escaped and matched none.
  ASSERT_TRUE(updatesql(request({{"fieldZUSATZ", "alle"}, {"keyvalue", "%"}}), "EINSATZMITTEL", "RUFNAME", ""));
  // The underscore in RTW_1 is a LIKE wildcard for one character, yet only RTW_1 itself was
  // changed.
  EXPECT_EQ(value("SELECT LIST(RUFNAME) FROM EINSATZMITTEL WHERE ZUSATZ = 'genau'"), "RTW_1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSATZMITTEL WHERE ZUSATZ = 'alle'"), "0");

  // A key of digits reaches its row of a number column, and a call sign of digits its row of a text column.
  const std::string patient = insertreturnid(request({{"fieldNAME", "Zahl"}}), "PATIENTEN");
  // The key is quoted even when the key column is numeric, and the comparison still finds the row
  // by its ID.
  ASSERT_TRUE(updatesql(request({{"fieldVORNAME", "Erika"}, {"keyvalue", patient}}), "PATIENTEN", "ID", ""));
  EXPECT_EQ(value("SELECT LIST(NAME) FROM PATIENTEN WHERE VORNAME = 'Erika'"), "Zahl");
  // Written directly, bypassing the builders, so that a call sign made only of digits exists.
  ActionEnvironment::db().exec("INSERT INTO EINSATZMITTEL (RUFNAME) VALUES ('112')");
  ASSERT_TRUE(updatesql(request({{"fieldZUSATZ", "ziffern"}, {"keyvalue", "112"}}), "EINSATZMITTEL", "RUFNAME", ""));
  EXPECT_EQ(value("SELECT LIST(RUFNAME) FROM EINSATZMITTEL WHERE ZUSATZ = 'ziffern'"), "112");
}

TEST_F(SaveDataTest, LineBreakMarkersBecomeLineFeedsInUpdatesOnly) {
  const std::string text = "Eins~~zeilenumbruchZwei~~ZEILENUMBRUCHDrei";
  // In updates, each marker becomes a line feed whatever its case, so
  // "Eins~~zeilenumbruchZwei~~ZEILENUMBRUCHDrei" is read back as "Eins\nZwei\nDrei".
  ASSERT_TRUE(updatesql(request({{"fieldAUFTRAG", text}, {"keyvalue", "FL 2"}}), "EINSATZMITTEL", "RUFNAME", ""));
  EXPECT_EQ(value("SELECT AUFTRAG FROM EINSATZMITTEL WHERE RUFNAME = 'FL 2'"), "Eins\nZwei\nDrei");

  // The insert path stores the same text with its markers untouched.
  ASSERT_TRUE(insertsql(request({{"fieldADD_USER", "umbruch-test"}, {"fieldMELDUNG", text}}), "RUECKMELDUNGEN"));
  EXPECT_EQ(value("SELECT MELDUNG FROM RUECKMELDUNGEN WHERE ADD_USER = 'umbruch-test'"), text);
}

TEST_F(SaveDataTest, FieldNamesThatAreNoPlainColumnNeverReachTheDatabase) {
  // Each name breaks the column list in its own way: a comma, a closing parenthesis with a
  // comment, nothing after the prefix, a space, double quotes, a non-ASCII letter, and a CR LF
  // pair.
  const char* const names[] = {
      "fieldMELDUNG,ADD_USER", "fieldMELDUNG) VALUES ('x');--", "field", "fieldMEL DUNG",
      "field\"MELDUNG\"",      "fieldSTRAßE",                    "fieldA\r\nB",
  };
  for (const char* name : names) {
    platform::RequestInfo req = request({{"fieldMELDUNG", "abgewiesen"}, {"keyvalue", "FL 2"}});
    // Added as a raw "name=1" entry beside the valid fieldMELDUNG, so one bad name must stop the
    // whole request.
    req.params.push_back(std::string(name) + "=1");
    // All three builders refuse, so even the valid MELDUNG value is never written.
    EXPECT_FALSE(insertsql(req, "RUECKMELDUNGEN")) << name;
    EXPECT_EQ(insertreturnid(req, "RUECKMELDUNGEN"), "") << name;
    EXPECT_FALSE(updatesql(req, "EINSATZMITTEL", "RUFNAME", "")) << name;
  }
  const auto lines = newlog();
  // Each builder call logs exactly one refusal line: 3 calls for each of the 7 names gives 21.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Fehler bei SQL Verarbeitung. Unzulässiger Feldname"); }),
            3 * std::ssize(names));
  // No line carries the statement-failure prefix followed by a quote, so no statement was ever
  // sent.
  EXPECT_FALSE(logged("Fehler bei SQL Verarbeitung. \"")) << "a statement ran";
  // Control characters in a logged name are written as <CR> and <LF>.
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. Unzulässiger Feldname \"fieldA<CR><LF>B\""));
  EXPECT_EQ(value("SELECT COUNT(*) FROM RUECKMELDUNGEN WHERE MELDUNG = 'abgewiesen'"), "0");
}

TEST_F(SaveDataTest, FreeStatementsGiveTheReturnedValueOnly) {
  // execsqlstr answers with the value of the RETURNING clause, as text.
  const std::string id = execsqlstr("INSERT INTO PATIENTEN (NAME) VALUES ('Frei') returning id");
  ASSERT_FALSE(id.empty());
  // A statement without RETURNING succeeds with "", so the answer alone does not tell success from
  // failure.
  EXPECT_EQ(execsqlstr("UPDATE PATIENTEN SET VORNAME = 'Otto' WHERE ID = " + id), "");
  EXPECT_EQ(value("SELECT VORNAME FROM PATIENTEN WHERE ID = " + id), "Otto");

  EXPECT_EQ(execsqlstr("INSERT INTO GIBTSNICHT (A) VALUES (1)"), "");
  // A refused free statement is logged with the same prefix and layout as the builders use.
  EXPECT_TRUE(logged("Fehler bei SQL Verarbeitung. \"INSERT INTO GIBTSNICHT (A) VALUES (1): "));
}

} // namespace
