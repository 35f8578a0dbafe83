// The guards handlers ask before they act, and the password change.
#include "sessionfixture.h"

#include "host/vudided_ave.h"
#include "pages/numbers.h"
#include "session/mdlanmeldung.h"
#include "session/mdlpasswort.h"
#include "session/mdlrechte.h"
#include "situation/mdllage.h"
#include "support/refusedwrites.h"

namespace {

// Builds a request for /service.html with each field as an unencoded name=value parameter.
platform::RequestInfo request(const FormFields& fields) {
  platform::RequestInfo info;
  info.document = "/service.html";
  for (const auto& [name, value] : fields) info.params.push_back(name + "=" + value);
  return info;
}

// A session of user Klar with the given Funktion. LageID is -1 unless given, and with -1
// sessionlageallowed answers false, as checked below.
TSessionPtr session(const std::string& funktion, int lage = -1) {
  auto record = std::make_shared<TSession>();
  record->Benutzer = "Klar";
  record->Funktion = funktion;
  record->LageID = lage;
  return record;
}

// One check of checkoperation: the lines put under [Rechte], the form fields, whether the
// operation passes and the text left in the response.
struct OperationCase {
  const char* rechte; // the section's lines
  FormFields params;
  bool allowed;
  const char* message;
};

TEST(OperationRights, FollowTheSwitchesOfTheConfiguration) {
  const char* save = "Sie besitzen keine Berechtigung zum Speichern dieser Daten.";
  const char* exports = "Sie besitzen keine Berechtigung Abrufen von Exporten.";
  // With an empty section, exports and savebes pass but saveinsert does not, and Owninserts=1 lets
  // saveupdate through. Action names match in any case, as SAVERM shows. A refused action wins
  // over an export in the same request. SaveEinsatzData=nein does not switch saving off, and
  // emdispo is refused without a message.
  const OperationCase cases[] = {
      {"", {{"export", "liste"}}, true, ""},
      {"", {{"action", "saveinsert"}}, false, save},
      {"Owninserts=1", {{"action", "saveupdate"}}, true, ""},
      {"", {{"action", "savebes"}}, true, ""},
      {"SaveEMData=0", {{"action", "savebes"}}, false, save},
      {"SaveEinsatzData=0", {{"action", "SAVERM"}}, false, save},
      {"SaveEinsatzData=0", {{"action", "saverm"}, {"export", "liste"}}, false, save},
      {"SaveEinsatzData=nein", {{"action", "saveuwsichtung"}}, true, ""},
      {"Exports=0", {{"export", "liste"}}, false, exports},
      {"", {{"action", "emdispo"}}, false, ""},
  };
  TempFolder folder("zira-rechte");
  Rizarudivudadoz host(folder.path());
  // The IniFile is made once while the file is rewritten for each case, so each check must see
  // that case's section.
  host.ini = std::make_unique<platform::IniFile>(folder.path() + "zirarivada.ini");
  for (const OperationCase& c : cases) {
    folder.write("zirarivada.ini", std::string("[Rechte]\r\n") + c.rechte + "\r\n");
    platform::ResponseInfo response;
    // No session is passed; the rights here come only from the ini.
    EXPECT_EQ(checkoperation(request(c.params), response, nullptr), c.allowed) << c.rechte;
    EXPECT_EQ(response.contentText, c.message) << c.rechte;
  }
}

using GuardTest = SessionDbTest;

TEST_F(GuardTest, AnIncidentIsOpenUnlessClosed) {
  // An empty einsatznummer falls back to param1. 17 and 4711 count as open and 18 does not. A
  // missing field or a value that is not a whole number is refused.
  const std::pair<FormFields, bool> cases[] = {
      {{{"einsatznummer", "17"}}, true},
      {{{"einsatznummer", ""}, {"param1", "17"}}, true},
      {{{"einsatznummer", "18"}}, false},
      {{{"einsatznummer", "4711"}}, true},
      {{}, false},
      {{{"einsatznummer", "17 OR 1=1"}}, false},
  };
  for (const auto& [fields, open] : cases) {
    platform::ResponseInfo response;
    EXPECT_EQ(einsatzaktiv(request(fields), response, nullptr), open)
        << (fields.empty() ? "" : fields.back().second);
    // A closed incident is answered false without writing any text into the response.
    EXPECT_EQ(response.contentText, "");
  }
  // No Fehler entry appears in the database log, so the value shaped like SQL caused no database
  // error.
  EXPECT_EQ(db->countLog("Fehler"), 0);
}

TEST_F(GuardTest, SituationsAdmitTheirFunctionsWhileOpen) {
  struct Case {
    const char* lageid;
    const char* funktion;
    bool open, allowed;
  };
  // Situation 7 admits Stab but not Fernmelder, 8 admits Fernmelder, and 9 is closed yet admits
  // Stab. 4711 and a value that is not a whole number are neither open nor allowed.
  const Case cases[] = {
      {"7", "Stab", true, true},      {"7", "Fernmelder", true, false}, {"8", "Fernmelder", true, true},
      {"9", "Stab", false, true},     {"4711", "Stab", false, false},  {"7 OR 1=1", "Stab", false, false},
  };
  for (const Case& c : cases) {
    const auto params = request({{"lageid", c.lageid}});
    platform::ResponseInfo response;
    EXPECT_EQ(islageaktiv(params, response, session(c.funktion)), c.open) << c.lageid;
    EXPECT_EQ(response.contentText, c.open ? "" : "Die Lage ist nicht aktiv.") << c.lageid;
    // Both checks write into the same response, so its text is cleared before the second one.
    response.contentText.clear();
    EXPECT_EQ(lageallowed(params, response, session(c.funktion)), c.allowed) << c.lageid << c.funktion;
    EXPECT_EQ(response.contentText, c.allowed ? "" : "Keine Berechtigung für diese Lage.") << c.lageid;

    // The session checks run only for whole numbers, with the session's LageID set to the id, and
    // must agree with the request checks.
    if (const auto id = parsewholenumber(c.lageid)) {
      const auto selected = session(c.funktion, static_cast<int>(*id));
      EXPECT_EQ(sessionlageaktiv(selected), c.open) << c.lageid;
      EXPECT_EQ(sessionlageallowed(selected), c.allowed) << c.lageid << c.funktion;
    }
  }
  EXPECT_FALSE(sessionlageallowed(session("Stab", -1)));
  EXPECT_EQ(db->countLog("Fehler"), 0);
}

using LoginKeyTest = SessionDbTest;

// A one-time key opens a session only if it can be used up.
TEST_F(LoginKeyTest, AKeyThatCannotBeUsedUpOpensNothing) {
  {
    // The guard lasts to the closing brace. While it holds, writes to BENUTZER are refused, the
    // key cannot be spent and so opens nothing; afterwards it opens once for Geraet and then no
    // more.
    const RefusedWrites guard(*db, "BENUTZER");
    EXPECT_EQ(checkloginkey("Geraet", "key-ohne-ende"), "");
  }
  EXPECT_EQ(checkloginkey("Geraet", "key-ohne-ende"), "Geraet");
  EXPECT_EQ(checkloginkey("Geraet", "key-ohne-ende"), "");
}

class PasswordChangeTest : public SessionDbTest {
protected:
  // Calls changepasswort as the given user in a session whose ID is eigene unless named, and
  // returns the response text.
  std::string change(const std::string& user, const FormFields& fields, const std::string& id = "eigene") {
    auto record = session("");
    record->Benutzer = user;
    record->ID = id;
    auto params = request(fields);
    platform::ResponseInfo response;
    changepasswort(params, response, record);
    return response.contentText;
  }
  std::string stored(const std::string& user) {
    return db->value("SELECT PASSWORT FROM BENUTZER WHERE BENUTZERNAME = '" + user + "'");
  }

  void SetUp() override {
    SessionDbTest::SetUp();
    // The base SetUp runs first; the host then gets an empty session list, so changepasswort can
    // end sessions in it.
    host.sessions = std::make_unique<TSessionList>();
  }

  // Declared before host so that it is built first, since host is constructed from its path.
  TempFolder folder{"zira-passwort"};
  Rizarudivudadoz host{folder.path()};
};

TEST_F(PasswordChangeTest, ChecksTheOldPasswordAndStoresTheNewOne) {
  const std::string hashed = stored("Hash");
  host.pwhashed = true;
  const std::string tooshort = "Das neue Passwort muss mindestens 8 Zeichen lang sein!";
  // Eight characters is the least length accepted. Differing passwords are refused before the
  // length is checked, and the length before the old password. The stored hash given as the old
  // password, and a bare %, are refused like a wrong one.
  const std::pair<FormFields, std::string> refusals[] = {
      {{{"oldpasswort", "geheim-2"}, {"newpasswort1", "1234567"}, {"newpasswort2", "1234567"}}, tooshort},
      {{{"oldpasswort", "geheim-2"}, {"newpasswort1", ""}, {"newpasswort2", ""}}, tooshort},
      // Characters count, not bytes: seven umlauts are fourteen bytes.
      {{{"oldpasswort", "geheim-2"}, {"newpasswort1", "äöüäöüß"}, {"newpasswort2", "äöüäöüß"}}, tooshort},
      // Differing passwords are named first, a wrong old one last.
      {{{"oldpasswort", "falsch"}, {"newpasswort1", "a"}, {"newpasswort2", "b"}},
       "Das neue Passwort wurde unterschiedlich angegeben!"},
      {{{"oldpasswort", "falsch"}, {"newpasswort1", "kurz"}, {"newpasswort2", "kurz"}}, tooshort},
      {{{"oldpasswort", hashed}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}},
       "Das angegebene Passwort ist nicht korrekt!"},
      {{{"oldpasswort", "falsch"}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}},
       "Das angegebene Passwort ist nicht korrekt!"},
      {{{"oldpasswort", "%"}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}},
       "Das angegebene Passwort ist nicht korrekt!"},
  };
  for (const auto& [fields, message] : refusals) EXPECT_EQ(change("Hash", fields), message) << formencode(fields);
  // After all refusals the stored value is unchanged.
  EXPECT_EQ(stored("Hash"), hashed);

  // Eight characters, fifteen bytes in UTF-8, pass; the new value is stored as getHashString of
  // user name and password.
  EXPECT_EQ(change("Hash", {{"oldpasswort", "geheim-2"}, {"newpasswort1", "äöüäöüßx"}, {"newpasswort2", "äöüäöüßx"}}),
            "OK");
  EXPECT_EQ(stored("Hash"), getHashString("Hash", "äöüäöüßx"));
}

// Whoever else holds a session of the user (opened with the old password)
// is logged out; the caller and other users stay.
TEST_F(PasswordChangeTest, EndsTheUsersOtherSessions) {
  host.pwhashed = true;
  struct Record { const char* id; const char* benutzer; bool stays; };
  const Record records[] = {
      {"eigene", "Hash", true}, {"zweite", "Hash", false}, {"dritte", "Hash", false},
      {"andere", "Klar", true},
  };
  for (const Record& r : records) {
    auto record = session("");
    record->ID = r.id;
    record->Benutzer = r.benutzer;
    addsession(*host.sessions, record);
  }
  // Lists the session IDs left in list order; the comparison with staying relies on addsession
  // keeping the order of adding.
  const auto ids = [this] {
    std::vector<std::string> left;
    for (const TSessionPtr& s : host.sessions->records) left.push_back(s->ID);
    return left;
  };
  const FormFields tooshort = {{"oldpasswort", "geheim-2"}, {"newpasswort1", "kurz"}, {"newpasswort2", "kurz"}};
  EXPECT_NE(change("Hash", tooshort), "OK");
  EXPECT_EQ(ids().size(), std::size(records)) << "a refused change ends nothing";

  EXPECT_EQ(change("Hash", {{"oldpasswort", "geheim-2"}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}}),
            "OK");
  std::vector<std::string> staying;
  for (const Record& r : records)
    if (r.stays) staying.push_back(r.id);
  EXPECT_EQ(ids(), staying);
}

// An installation without the flag keeps its passwords as typed.
TEST_F(PasswordChangeTest, WithoutTheHashFlagPasswordsStayPlain) {
  host.pwhashed = false;
  // Klar's password is set plain. A bare % as the old password is refused and leaves it unchanged,
  // while the plain old password lets the new one be stored as typed.
  db->exec("UPDATE BENUTZER SET PASSWORT='klartext-1' WHERE BENUTZERNAME='Klar'");
  EXPECT_EQ(change("Klar", {{"oldpasswort", "%"}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}}),
            "Das angegebene Passwort ist nicht korrekt!");
  EXPECT_EQ(stored("Klar"), "klartext-1");
  EXPECT_EQ(change("Klar", {{"oldpasswort", "klartext-1"}, {"newpasswort1", "neues-9-x"}, {"newpasswort2", "neues-9-x"}}),
            "OK");
  EXPECT_EQ(stored("Klar"), "neues-9-x");
  EXPECT_EQ(stored("Hash"), getHashString("Hash", "geheim-2")) << "only the session's user changes";
}

} // namespace
