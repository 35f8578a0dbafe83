// The forms of earlier attacks on the running program, replayed with the
// default installation: login payloads, values stored through a record's
// form and read back through its page, and ways out of the html folder.
#include "servicefixture.h"

#include <regex>
#include <string>
#include <vector>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Markup, template tags, SQL and wildcards, as attackers typed them.
const std::vector<std::string> kPayloads = {
    "' OR '1'='1",
    "' OR 1=1 --",
    "admin'--",
    "admin' /*",
    "\" OR \"\"=\"",
    "') OR ('a'='a",
    "'; DROP TABLE BENUTZER; --",
    "' UNION SELECT BENUTZERNAME FROM BENUTZER --",
    "%",
    "_dmin",
    "adm%",
    "{sql}SELECT BENUTZERNAME FROM BENUTZER|%BENUTZERNAME%{/sql}",
    "{inc}../zirarivada.ini{/inc}",
    "{master}../zirarivada.ini{/master}",
    "{$passwort}",
    "{BENUTZER}{SSID}",
    "{if}1=1{then}JA{endif}",
    "%BENUTZERNAME:raw%",
    "<script>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    "\"><svg onload=alert(1)>",
    "javascript:alert(1)",
    "*UHS*' OR '1'='1",
    "admin\r\nfunktion=Einsatzleitung",
    "~~zeilenumbruch{sql}",
    "&#60;script&#62;",
    "\xEE\x80\xBCscript>",
    "select benutzername from benutzer",
    std::string(3000, 'A'),
};

// Nothing of a payload may act: markup shows as text, tags neither include
// nor select anything.
void expectinert(const std::string& page, const std::string& payload) {
  for (const char* active : {"<script>alert", "<img src=x", "<svg onload", "[HTTP-Server]", "{sql}", "{inc}"})
    EXPECT_FALSE(contains(page, active)) << payload;
}

class AttackListTest : public RunningService {
protected:
  void SetUp() override {
    installcontrolfiles(service_);
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) +
                    "\r\n[Koordinaten]\r\nURL=http://127.0.0.1:9/search?q=%STRASSE%\r\n");
    copyfirststartdatabase(service_.folder().path() + "VAZI.fdb");
    preparedatabase(service_.folder().path() + "VAZI.fdb", {kAddDispatcherFunction});
    startService();
  }
};

// Each payload as user name and as password, each from an address of its own,
// so that the failed-login throttle answers none of them.
TEST_F(AttackListTest, LoginPayloadsOpenNothing) {
  int address = 10;
  for (const std::string& payload : kPayloads) {
    for (const FormFields& fields : {FormFields{{"benutzer", payload}, {"passwort", "falsch"}},
                                     FormFields{{"benutzer", "admin"}, {"passwort", payload}}}) {
      FormFields form = {{"action", "anmelden"}, {"funktion", "Disponent"}};
      form.insert(form.end(), fields.begin(), fields.end());
      HttpClient client(service_.port(), {.localAddress = "127.0.0." + std::to_string(address++)});
      const HttpReply reply = client.postForm("/service.html", formencode(form));
      EXPECT_EQ(reply.status, 200) << payload;
      EXPECT_TRUE(sessioncookie(reply).empty()) << payload;
      const std::string page = platform::cp1252ToUtf8(reply.body);
      EXPECT_TRUE(contains(page, "Benutzername oder Kennwort falsch.")) << payload;
      expectinert(page, payload);
    }
  }
  ASSERT_EQ(service_.stop(), 0);
  EXPECT_EQ(databasevalue(service_.folder().path() + "VAZI.fdb", "SELECT COUNT(*) FROM BENUTZER"), "1");
}

// Every payload stored in the incident's fields comes back as its text on the
// incident's page.
TEST_F(AttackListTest, StoredPayloadsShowAsText) {
  const std::string session = dispatchersession(service_.port());
  ASSERT_FALSE(session.empty());
  // The form's text fields wide enough for every payload but the longest.
  const char* const fields[] = {"fieldMELDUNG", "fieldMELDENDER", "fieldOBJEKTNAME", "fieldSTRASSE",
                                "fieldORT",     "fieldORTSTEIL",  "fieldSTICHWORT_KLARTEXT"};
  for (const std::string& payload : kPayloads) {
    if (payload.size() > 100) continue;
    FormFields form = {{"action", "createeinsatz"}, {"target", "einsatz"}};
    for (const char* field : fields) form.emplace_back(field, payload);
    const HttpReply created = postform(service_.port(), session, form);
    std::smatch number;
    ASSERT_TRUE(std::regex_search(created.body, number, std::regex("data-einsatznummer=\"(\\d+)\""))) << payload;
    const HttpReply view = HttpClient(service_.port())
                               .get("/service.html?showsite=einsatz&einsatznummer=" + number[1].str(),
                                    {{"session", session}});
    expectinert(platform::cp1252ToUtf8(view.body), payload);
  }
}

TEST_F(AttackListTest, TraversalFormsStayInTheHtmlFolder) {
  service_.folder().write("geheim.txt", "nicht fuer das Netz");
  const std::string session = dispatchersession(service_.port());
  const char* const forms[] = {
      "/../geheim.txt",        "/..%2fgeheim.txt",          "/%2e%2e/geheim.txt",     "/%2e%2e%2fgeheim.txt",
      "/..\\geheim.txt",       "/..%5cgeheim.txt",          "/css/../../geheim.txt",  "/css/%2e%2e/%2e%2e/geheim.txt",
      "/./../geheim.txt",      "/geheim.txt%00.css",        "/../zirarivada.ini",     "/../VAZI.fdb",
      "/%252e%252e/geheim.txt", "/..%c0%afgeheim.txt",      "/....//geheim.txt",      "//../geheim.txt",
      "/css/..%2f..%2fgeheim.txt", "/../showsite.dat?x=.css",
  };
  for (const char* target : forms) {
    for (const std::string& id : {std::string(), session}) {
      const HttpReply reply = HttpClient(service_.port()).get(target, {{"session", id}});
      EXPECT_FALSE(contains(reply.body, "nicht fuer das Netz")) << target;
      EXPECT_FALSE(contains(reply.body, "[HTTP-Server]")) << target;
      EXPECT_FALSE(contains(reply.body, "[default]")) << target;
    }
  }
}

} // namespace
