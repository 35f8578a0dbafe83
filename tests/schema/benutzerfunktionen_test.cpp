// The table of the functions an account may take, added to an older
// database by the update (the demo accounts' rows: dbcreate_test).
#include "admin/mdldbupdate.h"
#include "createddb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST_F(UpdatedDatabase, TheUpdateAddsTheFunctionTableAndKeepsAnExistingOne) {
  TestDatabase& db = fresh_->db;
  const auto refusalsafter = [&db](std::size_t line) {
    std::vector<std::string> failures;
    const auto texts = db.logTexts();
    for (std::size_t i = line; i < texts.size(); ++i)
      if (texts[i].find("Fehler") != std::string::npos) failures.push_back(texts[i]);
    return failures;
  };
  const std::string row = "INSERT INTO BENUTZER_FUNKTIONEN (BENUTZERNAME, FUNKTION) VALUES ('admin', 'Disponent')";

  // A database the five older scripts brought to "1.4".
  db.execAll({"DROP TABLE BENUTZER_FUNKTIONEN", "UPDATE OPTIONEN SET WERT='1.4' WHERE NAME='RERORIVEZARA'"});
  std::size_t lines = db.logLines().size();
  dodbupdate();
  EXPECT_EQ(option("RERORIVEZARA"), "1.5");
  EXPECT_EQ(refusalsafter(lines), std::vector<std::string>{});
  EXPECT_EQ(fresh_->column("SELECT TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS WHERE "
                           "RDB$RELATION_NAME = 'BENUTZER_FUNKTIONEN' ORDER BY RDB$FIELD_POSITION"),
            (std::vector<std::string>{"BENUTZERNAME", "FUNKTION"}));
  db.exec(row);
  EXPECT_THROW(db.exec(row), DatabaseError) << "one row per account and function";

  // Run again on a table in place: its rows stay, and nothing is refused.
  db.exec("UPDATE OPTIONEN SET WERT='1.4' WHERE NAME='RERORIVEZARA'");
  lines = db.logLines().size();
  dodbupdate();
  EXPECT_EQ(option("RERORIVEZARA"), "1.5");
  EXPECT_EQ(refusalsafter(lines), std::vector<std::string>{});
  EXPECT_EQ(fresh_->column("SELECT BENUTZERNAME || '|' || FUNKTION FROM BENUTZER_FUNKTIONEN"),
            std::vector<std::string>{"admin|Disponent"});
  db.exec("DELETE FROM BENUTZER_FUNKTIONEN");
}
