// Which functions an account may take: the rule on the shared database, and
// the login and its page behind the real program.
#include "sessionfixture.h"

#include "platform/textcodec.h"
#include "session/funktionsfreigabe.h"
#include "session/mdlpasswort.h"
#include "support/buildpaths.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace {

std::string account(const std::string& name, const std::string& password, const std::string& adminrechte) {
  return "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, ADMINRECHTE) VALUES ('" + name + "', '" +
         getHashString(name, password) + "', '" + adminrechte + "')";
}

std::string grant(const std::string& name, const std::string& funktion) {
  return "INSERT INTO BENUTZER_FUNKTIONEN (BENUTZERNAME, FUNKTION) VALUES ('" + name + "', '" + funktion + "')";
}

// Beside the shared rows: "Sani", a function of first-aid posts (level UHS);
// "Chef", whose level is "admin" but for letter case and blanks; "Gebunden",
// bound by rows stored in capitals to Leitstelle, Sani and "Zug A", which the
// database does not know; "Chef5", with ADMINRECHTE 5 and bound to Stab; and
// a row for the name of the first-aid post "nord".
std::vector<std::string> grantrows() {
  return {
      "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Sani', 'UHS')",
      "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Chef', ' Admin ')",
      account("Gebunden", "gebunden-9", "0"),
      account("Chef5", "chef-5", "5"),
      grant("GEBUNDEN", "Leitstelle"),
      grant("GEBUNDEN", "Sani"),
      grant("GEBUNDEN", "Zug A"),
      grant("Chef5", "Stab"),
      grant("nord", "Stab"),
  };
}

using GrantRuleTest = SessionDbTest;

TEST_F(GrantRuleTest, RowsBindAnAccountAndLeadingFunctionsNeedOne) {
  db->execAll(grantrows());
  struct Case { const char* benutzer; const char* funktion; bool allowed; };
  const Case cases[] = {
      // An account without rows takes no leading function: no radio operator
      // logs in as the command.
      {"Klar", "Leitstelle", false},
      {"Klar", "Chef", false}, // the level's letter case and blanks change nothing
      {"Klar", "Sani", false},
      {"Klar", "Stab", true},
      {"Klar", "Fernmelder", true},    // no level
      {"Klar", "Gibt es nicht", true}, // not in the database: no level either
      {"admin", "Leitstelle", true},   // ADMINRECHTE 5
      {"admin", "Chef", true},
      {"admin", "Sani", false},
      {"Gebunden", "Leitstelle", true}, // rows found regardless of the case of A-Z
      {"Gebunden", "Sani", true},
      {"Gebunden", "Zug A", true},
      {"Gebunden", "Stab", false}, // only the rows
      {"Gebunden", "Gibt es nicht", false},
      {"Gebunden", "leitstelle", false}, // functions compare exactly
      {"Gebunden", "Zug _", false},
      {"Chef5", "Stab", true},
      {"Chef5", "Leitstelle", false}, // rows bind ADMINRECHTE 5 as well
  };
  for (const Case& c : cases)
    EXPECT_EQ(funktionfreigegeben(c.benutzer, c.funktion), c.allowed) << c.benutzer << " / " << c.funktion;
  EXPECT_EQ(db->countLog("Fehler"), 0);

  // What cannot be checked is not given.
  db->exec("DROP TABLE BENUTZER_FUNKTIONEN");
  EXPECT_FALSE(funktionfreigegeben("Klar", "Stab"));
}

struct LoginCase {
  FormFields fields;
  const char* page; // what the first page begins with
};

class GrantLoginTest : public SessionService {
protected:
  std::vector<std::string> preparation() const override { return grantrows(); }
};

TEST_F(GrantLoginTest, ARefusedFunctionShowsTheLoginPageAndWritesNothing) {
  const std::string refusal =
      "ANMELDUNG|<span class=\"label\">Diese Funktion ist für Sie nicht freigegeben.</span>|";
  const FormFields refused[] = {
      {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Leitstelle"}},
      {{"benutzer", "gebunden"}, {"passwort", "gebunden-9"}, {"funktion", "Stab"}},
      {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Sani"}},
  };
  // Klar more often than the throttle lets one name fail from one address:
  // right credentials with a refused function are no failed login.
  for (int round = 0; round < 3; ++round) {
    for (const FormFields& fields : refused) {
      const HttpReply reply = login(fields);
      EXPECT_TRUE(reply.body.starts_with(refusal)) << formencode(fields) << " / " << reply.body;
      EXPECT_TRUE(reply.headerValues("Set-Cookie").empty()) << formencode(fields);
    }
  }
  // A key opens no more than the password.
  const HttpReply bykey = login({{"benutzer", "Geraet"}, {"loginkey", "key-ohne-ende"}, {"funktion", "Leitstelle"}});
  EXPECT_TRUE(bykey.body.starts_with(refusal)) << bykey.body;

  const LoginCase accepted[] = {
      {{{"benutzer", "Gebunden"}, {"passwort", "gebunden-9"}, {"funktion", "Leitstelle"}}, "LEER"},
      {{{"benutzer", "Gebunden"}, {"passwort", "gebunden-9"}, {"funktion", "Zug A"}}, "START|Gebunden|Zug A||-1|"},
      {{{"benutzer", "Chef5"}, {"passwort", "chef-5"}, {"funktion", "Stab"}}, "STABSTART|Chef5|"},
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}}, "START|Klar|Fernmelder||-1|"},
      // A post's own password opens the post, whatever rows its name has.
      {{{"benutzer", "nord"}, {"passwort", "uhs-5"}, {"funktion", "*UHS*UHS Nord"}}, "UHSSTART|nord|UHS Nord|UHS|"},
  };
  for (const LoginCase& c : accepted) {
    const HttpReply reply = login(c.fields);
    EXPECT_TRUE(reply.body.starts_with(c.page)) << c.page << " / " << reply.body;
    EXPECT_EQ(sessioncookie(reply).size(), 96u) << c.page;
  }

  const std::string state = zustand();
  EXPECT_EQ(state.find("Leitstelle=Klar"), std::string::npos) << state;
  EXPECT_EQ(state.find("Stab=Gebunden"), std::string::npos) << state;
  EXPECT_EQ(state.find("Klar=Anmeldung Funktion \"Leitstelle\""), std::string::npos) << state;
  EXPECT_EQ(state.find("Geraet="), std::string::npos) << state;
  EXPECT_NE(state.find("Gebunden=Anmeldung Funktion \"Leitstelle\";"), std::string::npos) << state;
  const std::string log = platform::cp1252ToUtf8(service_.log());
  EXPECT_NE(log.find("Anmeldung abgelehnt: Funktion \"Leitstelle\" für Benutzer \"Klar\" nicht freigegeben, "
                     "Adresse 127.0.0.1"),
            std::string::npos)
      << log;
}

// The installation's login page lists the functions the named account may
// take; the first-aid posts are listed for everyone.
class GrantPageTest : public GrantLoginTest {
protected:
  void SetUp() override {
    GrantLoginTest::SetUp();
    // Templates are read on every use: the installation's page replaces the small one.
    std::ifstream page(std::string(kSourceFolder) + "/html/anmelden.htm", std::ios::binary);
    service_.folder().write("html/anmelden.htm", std::string(std::istreambuf_iterator<char>(page), {}));
  }

  // The functions offered, posts and the empty choice left out.
  static std::vector<std::string> offered(const std::string& page) {
    static const std::regex option("<option value=\"([^\"]+)\"");
    std::vector<std::string> values;
    for (std::sregex_iterator it(page.begin(), page.end(), option), end; it != end; ++it)
      if (!(*it)[1].str().starts_with("*UHS*")) values.push_back((*it)[1]);
    return values;
  }
};

TEST_F(GrantPageTest, ListsWhatTheNamedAccountMayTake) {
  using List = std::vector<std::string>;
  const List unbound = {"Fernmelder", "Stab"};
  const std::pair<std::string, List> cases[] = {
      {"Klar", unbound},
      {"", {"Chef", "Fernmelder", "Leitstelle", "Sani", "Stab"}},
      {"Niemand", unbound},
      {"x' OR ''='", unbound},
      {"admin", {"Chef", "Fernmelder", "Leitstelle", "Stab"}},
      {"gebunden", {"Leitstelle", "Sani"}}, // "Zug A" is no function of the database
      {"Chef5", {"Stab"}},
  };
  for (const auto& [benutzer, list] : cases) {
    const std::string page = get("/?" + formencode({{"benutzer", benutzer}})).body;
    EXPECT_EQ(offered(page), list) << benutzer << " / " << page;
    EXPECT_NE(page.find("<option value=\"*UHS*UHS Nord\""), std::string::npos) << benutzer;
  }

  // After a refusal the page names it and keeps the name.
  const std::string page = login({{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Leitstelle"}}).body;
  EXPECT_NE(page.find("<span class=\"label\">Diese Funktion ist für Sie nicht freigegeben.</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("value=\"Klar\""), std::string::npos) << page;
  EXPECT_EQ(offered(page), unbound);
}

} // namespace
