// Creating the database on the first start.
#include "admin/mdldbupdate.h"
#include "createddb.h"
#include "host/mdlgetsql.h"
#include "session/funktionsfreigabe.h"
#include "session/mdlpasswort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Without ZIRARIVADA_ADMIN_PASSWORD the password is generated, handed back for
// the operator, given to every demo account, hashed by the first update, and
// never written to the log file.
TEST(CreateDatabase, GeneratedPasswordOpensEveryDemoAccountAndStaysOutOfTheLog) {
  CreatedDatabase created(nullptr, true);
  ASSERT_TRUE(created.creation.created);
  const std::string generated = created.creation.generatedPassword;
  ASSERT_EQ(generated.size(), 20u);
  EXPECT_EQ(generated.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"), std::string::npos);

  dodbupdate();
  const auto users = created.column("SELECT BENUTZERNAME FROM BENUTZER");
  ASSERT_GT(users.size(), 1u);
  EXPECT_EQ(getsqlfield("SELECT ADMINRECHTE FROM BENUTZER WHERE BENUTZERNAME = 'admin'"), "5");
  for (const std::string& user : users)
    EXPECT_EQ(created.db.value("SELECT PASSWORT FROM BENUTZER WHERE BENUTZERNAME = " + sqlquote(user)),
              getHashString(user, generated))
        << user;
  // A first-aid post logs in with its plain password within its period.
  EXPECT_EQ(getsqlfield("SELECT LOGIN FROM UHS WHERE LOWER(LOGIN) LIKE 'uhs' AND PASSWORT LIKE " + sqlquote(generated) +
                        " AND LOWER(BEZEICHNUNG) LIKE 'uhs stadtfest' AND CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE"),
            "uhs");
  EXPECT_FALSE(getsqlfield("SELECT ID FROM LF_LAGEN WHERE DAUERLAGE=1 AND AKTIV=1").empty());
  EXPECT_EQ(getsqlfield("SELECT USERLEVEL FROM LF_FUNKTIONEN WHERE FUNKTION LIKE 'Einsatzleitung'"), "admin");
  // The demo board places every demo resource.
  EXPECT_EQ(created.column("SELECT TABLEAUS_EM.RUFNAME FROM TABLEAUS_EM JOIN EINSATZMITTEL ON "
                           "TABLEAUS_EM.RUFNAME = EINSATZMITTEL.RUFNAME").size(),
            8u);
  EXPECT_EQ(created.column("SELECT RUFNAME FROM EINSATZMITTEL M WHERE NOT EXISTS "
                           "(SELECT 1 FROM TABLEAUS_EM T WHERE T.RUFNAME = M.RUFNAME)"),
            std::vector<std::string>{});

  // One demo resource works on a running incident, for the crew page.
  EXPECT_EQ(created.column("SELECT X.RUFNAME FROM EM_EINSAETZE X JOIN EINSATZMITTEL M ON M.RUFNAME = X.RUFNAME "
                           "AND M.EINSATZ = X.EINSATZNUMMER JOIN EINSAETZE E ON E.EINSATZNUMMER = X.EINSATZNUMMER "
                           "WHERE X.AKTIV = 1 AND E.STATUS = 'Alarmiert'"),
            std::vector<std::string>{"Florian Musterstadt 2/19-1"});

  // Each demo account takes its own functions (the crew account the call
  // signs); the one of user level UHS needs a row, which no demo account has.
  struct Grant { const char* benutzer; const char* funktion; bool allowed; };
  const Grant grants[] = {
      {"fernmelder", "Einsatzleitung", false}, {"fernmelder", "UHS Stadtfest", false},
      {"fernmelder", "Fernmelder", true},      {"einsatzleiter", "Einsatzleitung", true},
      {"einsatzleiter", "Abschnittsleitung Nord", true}, {"disponent", "Disponent", true},
      {"disponent", "Abschnittsleitung Nord", true},     {"disponent", "Einsatzleitung", false},
      {"admin", "Einsatzleitung", true},       {"admin", "Disponent", true},
      {"admin", "UHS Stadtfest", false},
      {"besatzung", "Florian Musterstadt 2/19-1", true}, {"besatzung", "Disponent", false},
  };
  for (const Grant& g : grants)
    EXPECT_EQ(funktionfreigegeben(g.benutzer, g.funktion), g.allowed) << g.benutzer << " / " << g.funktion;
  EXPECT_EQ(created.column("SELECT BENUTZERNAME || '|' || FUNKTION FROM BENUTZER_FUNKTIONEN R WHERE NOT EXISTS "
                           "(SELECT 1 FROM BENUTZER B WHERE B.BENUTZERNAME = R.BENUTZERNAME) OR (NOT EXISTS "
                           "(SELECT 1 FROM LF_FUNKTIONEN F WHERE F.FUNKTION = R.FUNKTION) AND NOT EXISTS "
                           "(SELECT 1 FROM EINSATZMITTEL M WHERE M.RUFNAME = R.FUNKTION))"),
            std::vector<std::string>{})
      << "every row names a demo account and a demo function or call sign";

  std::ifstream log(created.db.logPath, std::ios::binary);
  std::ostringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("neu angelegt"), std::string::npos);
  EXPECT_EQ(text.str().find(generated), std::string::npos);
}

TEST(CreateDatabase, LeavesExistingFilesAndServerDatabasesAlone) {
  TestDatabase db;
  const std::string tables = db.value("SELECT COUNT(*) FROM RDB$RELATIONS");
  EXPECT_FALSE(createdatabaseifmissing(TestDatabase::paramsFor(db.path), false).created);
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM RDB$RELATIONS"), tables);

  const std::string remote = db.folder.path() + "entfernt.fdb";
  EXPECT_FALSE(createdatabaseifmissing(TestDatabase::paramsFor("localhost:" + remote), false).created);
  EXPECT_FALSE(std::filesystem::exists(remote));
}
