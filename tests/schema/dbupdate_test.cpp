// The update scripts and the password conversion on a database the program
// created itself.
#include "admin/mdldbupdate.h"
#include "createddb.h"
#include "host/mdlgetsql.h"
#include "host/vudided_ave.h"
#include "session/mdlanmeldung.h"
#include "session/mdlpasswort.h"
#include "support/refusedwrites.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST_F(UpdatedDatabase, NewDatabaseEndsAtTheCurrentSchemaWithTheAdminHashed) {
  ASSERT_TRUE(fresh_->creation.created);
  EXPECT_TRUE(fresh_->creation.generatedPassword.empty()) << "the password came from the environment";
  EXPECT_EQ(option("RERORIVEZARA"), "1.5");
  EXPECT_EQ(option("DBVERSION"), "4.8.25");
  EXPECT_EQ(option("PASSENC"), "1");
  EXPECT_EQ(fresh_->column("SELECT BENUTZERNAME || '|' || ADMINRECHTE || '|' || LAGEADMIN || '|' || DIVUDUZ FROM BENUTZER"),
            std::vector<std::string>{"admin|5|1|1"});
  EXPECT_EQ(password("admin"), getHashString("admin", kAdminPassword));
}

// On a new database every statement applies: blank and comment-only lines
// and the statements a script repeats are passed over, so the log of a first
// start holds no refusal an administrator would take for a failed update.
TEST_F(UpdatedDatabase, OnANewDatabaseNoLineIsRefused) {
  std::vector<std::string> failures;
  for (const std::string& text : *logAfterFirstUpdate_)
    if (text.find("Fehler") != std::string::npos) failures.push_back(text);
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(UpdatedDatabase, SecondUpdateRunsNothing) {
  fresh_->db.exec("UPDATE OPTIONEN SET WERT='1.5' WHERE NAME='RERORIVEZARA'");
  const auto snapshot = [] {
    auto rows = fresh_->column("SELECT NAME || '=' || COALESCE(WERT, '') FROM OPTIONEN ORDER BY NAME");
    for (auto& row : fresh_->column("SELECT BENUTZERNAME || '=' || PASSWORT FROM BENUTZER ORDER BY ID")) rows.push_back(row);
    rows.push_back(fresh_->db.value("SELECT COUNT(*) FROM RDB$RELATION_FIELDS"));
    return rows;
  };
  const auto before = snapshot();
  const auto linesBefore = fresh_->db.logLines().size();
  dodbupdate();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(fresh_->db.logLines().size(), linesBefore);
}

// Each of the five system scripts writes its own DBVERSION values; a trigger
// records every value written, so the record shows which of them ran and in
// which order. The last script, of this program's own table, follows every
// marker of an older version ("1.5" after it).
TEST_F(UpdatedDatabase, MarkerChoosesTheScriptsAndThePasswordConversion) {
  fresh_->db.execAll({
      "CREATE TABLE VERSIONSPROTOKOLL (NR INTEGER, WERT VARCHAR(20))",
      "CREATE SEQUENCE GEN_VERSIONSPROTOKOLL",
      "CREATE TRIGGER OPTIONEN_VERSIONSPROTOKOLL FOR OPTIONEN ACTIVE AFTER INSERT OR UPDATE POSITION 10 AS "
      "BEGIN IF (NEW.NAME = 'DBVERSION') THEN INSERT INTO VERSIONSPROTOKOLL VALUES (GEN_ID(GEN_VERSIONSPROTOKOLL, 1), NEW.WERT); END",
  });
  // The second step 4.3.6 writes the version its twin has written already.
  const std::vector<std::string> all = {"4.3.0", "4.3.1", "4.3.2", "4.3.3", "4.3.4", "4.3.6",
                                        "4.3.7", "4.3.8", "4.3.9", "4.8.3", "4.8.14", "4.8.25"};
  struct Case { std::optional<std::string> marker; std::vector<std::string> versions; bool converts; const char* after; };
  const Case cases[] = {
      {std::nullopt, all, true, "1.5"},
      {"", all, true, "1.5"},
      {"1.0", {"4.3.9", "4.8.3", "4.8.14", "4.8.25"}, true, "1.5"},
      {"1.2", {"4.8.3", "4.8.14", "4.8.25"}, true, "1.5"},
      {"1.3", {"4.8.25"}, true, "1.5"},
      {"1.1", {}, false, "1.5"},
      {"1.4", {}, false, "1.5"},
      {"1.5", {}, false, "1.5"},
      {"2.0", {}, false, "2.0"},
  };
  for (const Case& c : cases) {
    const std::string label = c.marker ? "marker \"" + *c.marker + "\"" : "no marker";
    fresh_->db.execAll({
        "DELETE FROM VERSIONSPROTOKOLL",
        c.marker ? "UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES ('RERORIVEZARA', " + sqlquote(*c.marker) + ")"
                 : "DELETE FROM OPTIONEN WHERE NAME = 'RERORIVEZARA'",
        "UPDATE OPTIONEN SET WERT = '0' WHERE NAME = 'PASSENC'",
        "UPDATE BENUTZER SET PASSWORT = 'klartext' WHERE BENUTZERNAME = 'admin'",
    });
    dodbupdate();
    EXPECT_EQ(fresh_->column("SELECT WERT FROM VERSIONSPROTOKOLL ORDER BY NR"), c.versions) << label;
    EXPECT_EQ(password("admin"), c.converts ? getHashString("admin", "klartext") : "klartext") << label;
    EXPECT_EQ(option("PASSENC"), c.converts ? "1" : "0") << label;
    EXPECT_EQ(option("RERORIVEZARA"), c.after) << label;
  }
}

TEST_F(UpdatedDatabase, PasswordConversionHashesEveryPasswordOnlyWhileNotMarkedDone) {
  fresh_->db.execAll({
      "UPDATE OR INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('Leer', '') MATCHING (BENUTZERNAME)",
      "UPDATE OR INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('Ohne', NULL) MATCHING (BENUTZERNAME)",
  });
  struct Case { const char* label; const char* passenc; bool converts; };
  const Case cases[] = {{"PASSENC 1", "'1'", false}, {"PASSENC 0", "'0'", true}, {"no PASSENC row", nullptr, true}};
  for (const Case& c : cases) {
    fresh_->db.execAll({
        "UPDATE BENUTZER SET PASSWORT = 'klartext' WHERE BENUTZERNAME = 'admin'",
        "UPDATE BENUTZER SET PASSWORT = '' WHERE BENUTZERNAME = 'Leer'",
        "UPDATE BENUTZER SET PASSWORT = NULL WHERE BENUTZERNAME = 'Ohne'",
        c.passenc ? std::string("UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES ('PASSENC', ") + c.passenc + ")"
                  : "DELETE FROM OPTIONEN WHERE NAME = 'PASSENC'",
    });
    DoUpdatePasswort1();
    if (c.converts) {
      EXPECT_EQ(password("admin"), getHashString("admin", "klartext")) << c.label;
      EXPECT_EQ(password("Leer"), getHashString("Leer", "")) << c.label;
      EXPECT_EQ(password("Ohne"), getHashString("Ohne", "")) << c.label;
      EXPECT_EQ(password("Leer").find_first_not_of("0123456789abcdef"), std::string::npos) << c.label;
      EXPECT_EQ(password("Leer").size(), 32u) << c.label;
    } else {
      EXPECT_EQ(password("admin"), "klartext") << c.label;
      EXPECT_EQ(password("Leer"), "") << c.label;
      EXPECT_EQ(password("Ohne"), "") << c.label;
    }
    EXPECT_EQ(option("PASSENC"), "1") << c.label;
  }
  fresh_->db.exec("UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES ('PASSENC', '1')");
}

// A database may lack the flag row. The conversion then writes it together
// with the hashes, so the login compares the typed password with the hash,
// and a hash typed as the password is refused.
TEST_F(UpdatedDatabase, ADatabaseWithoutTheFlagRowGetsHashesAndTheFlagTogether) {
  TempFolder folder("zira-passenc");
  Rizarudivudadoz host(folder.path());
  const auto start = [&] {
    dodbupdate();
    host.pwhashed = getoption("PASSENC", "0") == "1";
  };
  fresh_->db.execAll({
      "UPDATE OPTIONEN SET WERT = '1.3' WHERE NAME = 'RERORIVEZARA'",
      "DELETE FROM OPTIONEN WHERE NAME = 'PASSENC'",
      "UPDATE BENUTZER SET PASSWORT = 'Test1234x' WHERE BENUTZERNAME = 'admin'",
  });
  start();
  const std::string hash = getHashString("admin", "Test1234x");
  EXPECT_EQ(option("PASSENC"), "1");
  EXPECT_EQ(password("admin"), hash);
  EXPECT_EQ(checkbenutzer("admin", "Test1234x"), "admin");
  EXPECT_EQ(checkbenutzer("admin", hash), "");
  start(); // the next start hashes nothing again
  EXPECT_EQ(password("admin"), hash);
  EXPECT_EQ(checkbenutzer("admin", "Test1234x"), "admin");
}

// An earlier release left hashes without the flag row: a start writes the
// flag when every stored password has the form of a hash, and leaves a
// database with a password that may be plain as it is.
TEST_F(UpdatedDatabase, HashesLeftWithoutTheFlagRowGetTheFlag) {
  struct Case { const char* stored; const char* flag; };
  const Case cases[] = {{"", "1"}, {"Test1234x", "<fehlt>"}};
  for (const Case& c : cases) {
    const std::string stored = *c.stored ? c.stored : getHashString("admin", "Test1234x");
    fresh_->db.execAll({
        "UPDATE OPTIONEN SET WERT = '1.5' WHERE NAME = 'RERORIVEZARA'",
        "DELETE FROM OPTIONEN WHERE NAME = 'PASSENC'",
        "UPDATE BENUTZER SET PASSWORT = " + sqlquote(stored) + " WHERE BENUTZERNAME = 'admin'",
    });
    dodbupdate();
    EXPECT_EQ(option("PASSENC"), c.flag) << stored;
    EXPECT_EQ(password("admin"), stored);
  }
  fresh_->db.exec("UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES ('PASSENC', '1')");
}

// A conversion that cannot write its flag writes no hash either.
TEST_F(UpdatedDatabase, AFailedConversionChangesNoPassword) {
  fresh_->db.execAll({
      "DELETE FROM OPTIONEN WHERE NAME = 'PASSENC'",
      "UPDATE BENUTZER SET PASSWORT = 'Test1234x' WHERE BENUTZERNAME = 'admin'",
  });
  {
    RefusedWrites refused(fresh_->db, "OPTIONEN");
    DoUpdatePasswort1();
  }
  EXPECT_EQ(password("admin"), "Test1234x");
  EXPECT_EQ(option("PASSENC"), "<fehlt>");
  EXPECT_EQ(fresh_->db.countLog("Fehler bei Exec-SQL. \"UPDATE OR INSERT INTO OPTIONEN"), 1);
  DoUpdatePasswort1();
  EXPECT_EQ(password("admin"), getHashString("admin", "Test1234x"));
  EXPECT_EQ(option("PASSENC"), "1");
}

// Triggers and generators other units count on.
TEST_F(UpdatedDatabase, TriggersNumberRowsAndRecordIncidentChanges) {
  TestDatabase& db = fresh_->db;
  const std::string a = db.value("INSERT INTO EINSAETZE (STATUS) VALUES ('Erfasst') RETURNING EINSATZNUMMER");
  const std::string b = db.value("INSERT INTO EINSAETZE (STATUS) VALUES ('Erfasst') RETURNING EINSATZNUMMER");
  ASSERT_NE(a, b);
  for (const std::string& n : {a, a, b, a})
    db.exec("INSERT INTO EINSATZVERLAUF (ADD_USER, EINSATZNUMMER, TYP, EINTRAG) VALUES ('admin', " + n + ", 'Dokumentation', 'x')");
  EXPECT_EQ(fresh_->column("SELECT VERLAUFID FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " + a + " ORDER BY ID"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(fresh_->column("SELECT VERLAUFID FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " + b), std::vector<std::string>{"1"});

  for (const std::string& n : {a, a, b}) db.exec("INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG, EINSATZNUMMER) VALUES ('Abschnitt', " + n + ")");
  db.exec("DELETE FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = " + a + " AND NUMMER = 1");
  db.exec("INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG, EINSATZNUMMER) VALUES ('Abschnitt', " + a + ")");
  EXPECT_EQ(fresh_->column("SELECT NUMMER FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = " + a + " ORDER BY ID"),
            (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(fresh_->column("SELECT NUMMER FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = " + b), std::vector<std::string>{"1"});

  db.exec("UPDATE EINSAETZE SET STATUS = 'Alarmiert', ORT = 'Musterstadt', LASTCHANGE_USER = 'disponent' WHERE EINSATZNUMMER = " + a);
  db.exec("UPDATE EINSAETZE SET STATUS = 'Alarmiert' WHERE EINSATZNUMMER = " + a);
  EXPECT_EQ(fresh_->column("SELECT CHANGED_TABLE || '|' || FIELD || '|' || COALESCE(VALUE_1, '-') || '|' || VALUE_2 || '|' || "
                           "BENUTZER FROM AENDERUNGEN WHERE FIELD_ID = " + a + " ORDER BY ID"),
            (std::vector<std::string>{"EINSAETZE|STATUS|Erfasst|Alarmiert|disponent", "EINSAETZE|ORT|-|Musterstadt|disponent"}));

  // The administration window inserts master data with ID -1, and a re-imported
  // row keeps its old ID in the file: both get a new key.
  const std::string street = db.value("INSERT INTO STRASSEN (ID, STRASSE) VALUES (-1, 'Hauptstraße') RETURNING ID");
  EXPECT_GT(std::stoi(street), 0);
  EXPECT_NE(db.value("INSERT INTO STRASSEN (ID, STRASSE) VALUES (" + street + ", 'Hauptstraße') RETURNING ID"), street);
  EXPECT_FALSE(db.value("INSERT INTO PATIENTEN (NAME) VALUES ('Muster') RETURNING UHS_PATNUMMER").empty());
}
