// Logins against the real program: the three kinds of credentials, what a
// login leaves behind, and the session cookie.
#include "sessionfixture.h"

#include "platform/textcodec.h"
#include "session/mdlpasswort.h"

#include <filesystem>

namespace {

using LoginTest = SessionService;

struct LoginCase {
  FormFields fields;
  const char* page; // what the first page begins with
};

TEST_F(LoginTest, AcceptsPasswordsKeysAndPosts) {
  const FormFields fahrerByKey = {{"benutzer", "fahrer"}, {"passwort", "falsch"}, {"loginkey", "key-gueltig"},
                                  {"funktion", "Fernmelder"}};
  const LoginCase cases[] = {
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}}, "START|Klar|Fernmelder||-1|"},
      {{{"benutzer", "hASH"}, {"passwort", "geheim-2"}, {"funktion", "Fernmelder"}}, "START|Hash|Fernmelder||-1|"},
      {{{"benutzer", "admin"}, {"passwort", ServiceProcess::kAdminPassword}, {"funktion", "Stab"}}, "STABSTART|admin|"},
      // A function the database does not know logs in with no level: the default role.
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Gibt es nicht"}},
       "START|Klar|Gibt es nicht||-1|"},
      // The role "admin" has no section: showsite.dat gives it the empty page.
      {{{"benutzer", "admin"}, {"passwort", ServiceProcess::kAdminPassword}, {"funktion", "Leitstelle"}}, "LEER"},
      {{{"benutzer", "Geraet"}, {"loginkey", "key-ohne-ende"}, {"funktion", "Fernmelder"}}, "START|Geraet|"},
      // The right password leaves the key alone; the wrong one with the key uses it up.
      {{{"benutzer", "Fahrer"}, {"passwort", "fahrer-6"}, {"loginkey", "key-gueltig"}, {"funktion", "Fernmelder"}},
       "START|Fahrer|"},
      {fahrerByKey, "START|Fahrer|"},
      {{{"benutzer", "NORD"}, {"passwort", "uhs-5"}, {"funktion", "*UHS*uhs nord"}}, "UHSSTART|nord|uhs nord|UHS|"},
  };
  for (const LoginCase& c : cases) {
    const HttpReply reply = login(c.fields);
    EXPECT_TRUE(reply.body.starts_with(c.page)) << c.page << " / " << reply.body;
    const std::string id = sessioncookie(reply);
    EXPECT_EQ(id.size(), 96u) << c.page;
    EXPECT_EQ(get("/keepalive", id).body, "OK") << c.page;
  }
  const HttpReply again = login(fahrerByKey);
  EXPECT_TRUE(again.body.find("Benutzername oder Kennwort falsch.") != std::string::npos) << again.body;
  EXPECT_EQ(zustand().find("key-gueltig"), std::string::npos);
}

TEST_F(LoginTest, RefusesWrongCredentialsWithTheLoginPage) {
  const std::string wrong = "ANMELDUNG|<span class=\"label\">Benutzername oder Kennwort falsch.</span>|";
  const std::pair<FormFields, std::string> cases[] = {
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}}, "ANMELDUNG|<span class=\"label\">"
                                                           "Eine leere Funktion ist nicht zulässig.</span>|"},
      {{{"benutzer", "Klar"}, {"passwort", "falsch"}, {"funktion", "Fernmelder"}}, wrong},
      // Wildcards match only themselves.
      {{{"benutzer", "%"}, {"passwort", "%"}, {"funktion", "Fernmelder"}}, wrong},
      {{{"benutzer", "Kla_"}, {"passwort", "klartext-_"}, {"funktion", "Fernmelder"}}, wrong},
      {{{"benutzer", "Alt"}, {"loginkey", "key-abgelaufen"}, {"funktion", "Fernmelder"}}, wrong},
      {{{"benutzer", "Fahrer"}, {"loginkey", "%"}, {"funktion", "Fernmelder"}}, wrong},
      {{{"benutzer", "Klar"}, {"loginkey", ""}, {"funktion", "Fernmelder"}}, wrong},
      {{{"benutzer", "alt"}, {"passwort", "uhs-6"}, {"funktion", "*UHS*UHS Alt"}}, wrong},
      {{{"benutzer", "nord"}, {"passwort", "uhs-5"}, {"funktion", "*UHS*UHS"}}, wrong},
      {{{"benutzer", "nord"}, {"passwort", "uhs-5"}, {"funktion", "UHS Nord"}}, wrong},
  };
  int address = 10;
  for (const auto& [fields, page] : cases) {
    const HttpReply reply = login(fields, loopback(address++));
    EXPECT_TRUE(reply.body.starts_with(page)) << formencode(fields) << " / " << reply.body;
    EXPECT_TRUE(reply.headerValues("Set-Cookie").empty()) << formencode(fields);
  }
  const std::string state = zustand();
  EXPECT_EQ(state.find("=Anmeldung"), std::string::npos) << "no login recorded: " << state;
  // The "%" key emptied no other key; the expired key was used up.
  EXPECT_NE(state.find("Fahrer=key-gueltig;"), std::string::npos) << state;
  EXPECT_EQ(state.find("key-abgelaufen"), std::string::npos) << state;
}

// A password in the address would stay in histories and proxy logs: such a
// login is refused before any check and counts as no failure. The automatic
// login's key may come by address.
TEST_F(LoginTest, APasswordInTheAddressIsRefusedAKeyIsNot) {
  const std::string inaddress = "ANMELDUNG|<span class=\"label\">Das Kennwort darf nicht in der Adresse stehen. "
                                "Bitte melden Sie sich über das Anmeldeformular an.</span>|";
  const FormFields klar = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}};
  const std::string body = formencode({{"action", "anmelden"}, {"benutzer", "Klar"}, {"passwort", "klartext-1"},
                                       {"funktion", "Fernmelder"}});
  const HttpReply replies[] = {
      get("/service.html?" + body),
      get("/service.html?action=anmelden&benutzer=Klar&PASSWORT=klartext-1&funktion=Fernmelder"),
      // The login would find the name inside a longer one as well.
      get("/service.html?action=anmelden&benutzer=Klar&xpasswort=klartext-1&funktion=Fernmelder"),
      post("/service.html?passwort=klartext-1", body),
      // Without a function, too: the password is refused first.
      get("/service.html?action=anmelden&benutzer=Klar&passwort=klartext-1"),
      get("/service.html?" + body),
  };
  for (const HttpReply& reply : replies) {
    EXPECT_TRUE(reply.body.starts_with(inaddress)) << reply.body;
    EXPECT_TRUE(reply.headerValues("Set-Cookie").empty());
  }
  const std::string log = platform::cp1252ToUtf8(service_.log());
  EXPECT_NE(log.find("Anmeldung abgelehnt: Kennwort in der Adresse, Benutzer \"Klar\", Adresse 127.0.0.1"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("klartext-1"), std::string::npos);
  EXPECT_EQ(log.find("Anmeldung fehlgeschlagen"), std::string::npos) << "no failed attempt";

  EXPECT_TRUE(login(klar).body.starts_with("START|Klar|"));
  EXPECT_TRUE(post("/service.html?action=anmelden", body).body.starts_with("START|Klar|"));
  const HttpReply bykey =
      get("/service.html?action=anmelden&benutzer=Geraet&loginkey=key-ohne-ende&funktion=Fernmelder");
  EXPECT_TRUE(bykey.body.starts_with("START|Geraet|")) << bykey.body;
}

struct PasswordCase {
  const char* benutzer;
  std::string passwort;
  const char* funktion;
  bool accepted;
};

class PasswordTest : public SessionService {
protected:
  // Every case from an address of its own; an accepted one sets a cookie, a
  // refused one none.
  void expectlogins(const std::vector<PasswordCase>& cases) {
    int address = 20;
    for (const PasswordCase& c : cases) {
      const HttpReply reply =
          login({{"benutzer", c.benutzer}, {"passwort", c.passwort}, {"funktion", c.funktion}}, loopback(address++));
      EXPECT_EQ(!sessioncookie(reply).empty(), c.accepted) << c.benutzer << " / " << c.passwort << " / " << reply.body;
    }
  }
};

// The flag is set: the stored value is the hash, so the hash itself is no
// password, and neither is the empty one whose hash an account may hold.
TEST_F(PasswordTest, CompareOnlyInTheStoredForm) {
  expectlogins({
      {"Hash", getHashString("Hash", "geheim-2"), "Fernmelder", false},
      {"Hash", "geheim-2", "Fernmelder", true},
      {"Leer", "", "Fernmelder", false},
      {"leer", "", "*UHS*UHS Leer", false},
      {"nord", "uhs-5", "*UHS*UHS Nord", true},
  });
}

// Without the flag passwords are stored as typed: the stored value is the
// password, and a hash stored anyway is not.
class PlainPasswordTest : public PasswordTest {
  std::vector<std::string> preparation() const override {
    return {"UPDATE OPTIONEN SET WERT='0' WHERE NAME='PASSENC'",
            "UPDATE BENUTZER SET PASSWORT='klartext-1' WHERE BENUTZERNAME='Klar'",
            "UPDATE BENUTZER SET PASSWORT='' WHERE BENUTZERNAME='Leer'"};
  }
};

TEST_F(PlainPasswordTest, CompareAsTyped) {
  expectlogins({
      {"Klar", getHashString("Klar", "klartext-1"), "Fernmelder", false},
      {"Klar", "klartext-1", "Fernmelder", true},
      {"Leer", "", "Fernmelder", false},
      {"Hash", "geheim-2", "Fernmelder", false},
  });
}

TEST_F(LoginTest, RecordsTheLoginAndStaffsTheFunction) {
  loggedin({{"benutzer", "o'neil"}, {"passwort", "o-4"}, {"funktion", "Zug 'A'"}});
  loggedin({{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Stab"}});
  // An ADMINRECHTE that is no number: the first page, but no session.
  const HttpReply kaputt = login({{"benutzer", "Kaputt"}, {"passwort", "kaputt-5"}, {"funktion", "Fernmelder"}});
  EXPECT_TRUE(kaputt.body.starts_with("START|Kaputt|")) << kaputt.body;
  EXPECT_EQ(sessioncookie(kaputt), "");
  EXPECT_NE(service_.log().find("Anmeldung 'viel'"), std::string::npos) << service_.log();

  const std::string state = zustand();
  EXPECT_NE(state.find("O'Neil=Anmeldung Funktion \"Zug 'A'\";"), std::string::npos) << state;
  EXPECT_NE(state.find("Klar=Anmeldung Funktion \"Stab\";"), std::string::npos) << state;
  EXPECT_NE(state.find("Stab=Klar;"), std::string::npos) << state;
}

TEST_F(LoginTest, TheCookieIsHttpOnlyAndBoundToTheLoginAddress) {
  const HttpReply reply = login({{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}});
  const std::string id = sessioncookie(reply);
  EXPECT_EQ(reply.header("Set-Cookie"), "session=" + id + "; Path=/; HttpOnly; SameSite=Lax");

  EXPECT_TRUE(get("/service.html?action=start", id, "127.0.0.2").body.starts_with(kLoginPage));
  EXPECT_EQ(get("/service.html?ajax=liste", id, "127.0.0.2").body, "Session abgelaufen.");
  EXPECT_TRUE(get("/service.html?action=start", id).body.starts_with("START|Klar|"));
  const std::string log = service_.log();
  EXPECT_NE(log.find("Zugriff auf Session wegen anderer IP-Adresse nicht zugelassen (Eigene: 127.0.0.2 "
                     "Session: 127.0.0.1"),
            std::string::npos);
  EXPECT_NE(log.find("Session: " + id.substr(0, 8)), std::string::npos);
  EXPECT_EQ(log.find(id), std::string::npos) << "the whole identifier is a credential";

  const std::string other = loggedin({{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Stab"}},
                                     "127.0.0.2");
  EXPECT_NE(other, id);
  EXPECT_TRUE(get("/service.html?action=start", other, "127.0.0.2").body.starts_with("STABSTART|Klar|"));
}

TEST(LoginOverHttps, TheCookieIsSecure) {
  ServiceProcess service;
  const auto [certificate, key] = makeSelfSignedCertificate(service.folder().path());
  std::filesystem::rename(certificate, service.folder().path() + "ssl.cer");
  std::filesystem::rename(key, service.folder().path() + "ssl.key");
  const std::uint16_t port = freeport();
  service.setIni("[HTTP-Server]\r\nPort=" + std::to_string(port) + "\r\nSSL=1\r\n");
  copylogindatabase(service.folder().path() + "VAZI.fdb");
  ASSERT_TRUE(service.start()) << service.output();

  HttpClientOptions options;
  options.tls = true;
  HttpClient client(service.port(), options);
  const HttpReply reply = client.postForm(
      "/service.html", formencode({{"action", "anmelden"}, {"benutzer", "Klar"}, {"passwort", "klartext-1"},
                                   {"funktion", "Fernmelder"}}));
  const std::string id = sessioncookie(reply);
  ASSERT_EQ(id.size(), 96u) << reply.body;
  EXPECT_EQ(reply.header("Set-Cookie"), "session=" + id + "; Path=/; Secure; HttpOnly; SameSite=Lax");
}

} // namespace
