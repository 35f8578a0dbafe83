// The running program with the default installation, attacked the way it
// was: template text through the login's function, pages of another site
// that make a logged-in browser act, paths that carry markup.
#include "servicefixture.h"

#include "pages/valueforms.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Returns true when part occurs anywhere in text; an empty part is always found, since find of an
// empty string answers position 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the program on a ready database after the installation's own control files are copied into
// its folder, and sends every request over a new HttpClient connection, so no keep-alive state
// links one call to the next.
class HardeningTest : public RunningService {
protected:
  void SetUp() override {
    // std::filesystem::copy_file throws if the target already exists, so this relies on the
    // program's folder starting without these three files.
    for (const char* file : {"actions.dat", "showsite.dat", "saveform.ini"})
      fs::copy_file(fs::path(kSourceFolder) / "installation" / file, fs::path(service_.folder().path()) / file);
    // The files are in place before the program starts.
    startServiceOnReadyDatabase();
  }

  // The program's own origin, as its pages would send it in an Origin header.
  std::string own() const { return "http://127.0.0.1:" + std::to_string(service_.port()); }

  HttpReply send(HttpCall call) { return HttpClient(service_.port()).request(call); }

  // Posts the admin credentials with funktion as the role text. With the default empty headers the
  // login carries neither Origin nor Sec-Fetch-Site, and the first test shows such a login still
  // gets a session.
  HttpReply login(const std::string& funktion, const HeaderList& headers = {}) {
    HttpCall call;
    call.method = "POST";
    call.target = "/service.html";
    call.contentType = "application/x-www-form-urlencoded";
    call.body = formencode({{"action", "anmelden"},
                            {"benutzer", "admin"},
                            {"passwort", ServiceProcess::kAdminPassword},
                            {"funktion", funktion}});
    call.headers = headers;
    return send(call);
  }

  // Sends the session cookie set to id; PathsShowAsTextAndFilesCarryTheirTypes passes an empty id
  // for a call made before any login.
  HttpReply get(const std::string& target, const std::string& id, const HeaderList& headers = {}) {
    HttpCall call;
    call.target = target;
    call.cookies = {{"session", id}};
    call.headers = headers;
    return send(call);
  }
};

// Each text is given as the login's function. The login must still succeed, the text must come
// back only HTML-escaped, and no marker of an evaluated template may appear.
TEST_F(HardeningTest, TemplateTextInTheFunctionRunsNowhere) {
  // Each entry imitates a template construct: a file read, an SQL loop printing user names and
  // passwords, a bare tag, raw script, and an include of the ini file followed by another tag.
  const char* attacks[] = {
      "{file\"/etc/passwd\"}",
      "{sql}SELECT\tBENUTZERNAME AS A,PASSWORT AS B FROM BENUTZER|%A%:%B%{/sql}",
      "{HIDE}",
      "<script>alert(1)</script>",
      "{inc}../zirarivada.ini{/inc}{tableau}1{/tableau}",
  };
  for (const char* attack : attacks) {
    // Makes every failing assertion below name the text it was testing.
    SCOPED_TRACE(attack);
    const HttpReply reply = login(attack);
    ASSERT_FALSE(sessioncookie(reply).empty()) << reply.body;
    EXPECT_TRUE(contains(reply.body, htmlescape(attack))) << reply.body;
    // This is what the SQL loop's %A%:%B% line would print for the admin row.
    EXPECT_FALSE(contains(reply.body, "admin:"));
    EXPECT_FALSE(contains(reply.body, "openfile"));
    EXPECT_FALSE(contains(reply.body, "<script>alert"));
    EXPECT_FALSE(contains(reply.body, "gesperrt"));
    // This section header would show if the included ini file's text reached the page.
    EXPECT_FALSE(contains(reply.body, "[HTTP-Server]"));
  }
  // None of the texts may have left a files.dat in the program's folder.
  EXPECT_FALSE(fs::exists(fs::path(service_.folder().path()) / "files.dat"));
}

TEST_F(HardeningTest, AnotherSiteCannotMakeTheBrowserAct) {
  // A login form on another site would tie the victim's browser to the
  // attacker's account.
  const HttpReply foreignlogin = login("Fernmelder", {{"Origin", "http://angreifer.example"}});
  EXPECT_TRUE(sessioncookie(foreignlogin).empty());
  EXPECT_TRUE(contains(foreignlogin.body, "Aufruf abgewiesen"));

  const std::string id = sessioncookie(login("Fernmelder", {{"Origin", own()}, {"Sec-Fetch-Site", "same-origin"}}));
  ASSERT_FALSE(id.empty());
  // Logout marked cross-site is refused, and the keepalive that follows shows the session it was
  // sent over still lives.
  const HttpReply foreignlogout =
      get("/service.html?action=logout", id, {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_TRUE(contains(foreignlogout.body, "Aufruf abgewiesen"));
  EXPECT_EQ(get("/keepalive", id).body, "OK");
  // Nor does a login refused before any check end the session it was sent over.
  const std::string credentials = "/service.html?action=anmelden&benutzer=admin&passwort=falsch&funktion=Fernmelder";
  EXPECT_TRUE(contains(get(credentials, id, {{"Sec-Fetch-Site", "cross-site"}}).body, "Aufruf abgewiesen"));
  // Without a Sec-Fetch-Site header the same URL gets a different refusal, for credentials sent in
  // the address. Neither refusal ends the session, as the next keepalive shows.
  EXPECT_TRUE(contains(platform::cp1252ToUtf8(get(credentials, id).body), "nicht in der Adresse"));
  EXPECT_EQ(get("/keepalive", id).body, "OK");

  // The service's own page reaches the handler.
  HttpCall change;
  change.method = "POST";
  change.target = "/service.html";
  change.contentType = "application/x-www-form-urlencoded";
  change.body = formencode(
      {{"action", "changepasswort"}, {"oldpasswort", "falsch"}, {"newpasswort1", "neues-Kennwort"},
       {"newpasswort2", "neues-Kennwort"}});
  change.cookies = {{"session", id}};
  change.headers = {{"Origin", own()}};
  // The wrong old password makes the handler answer with its own error. That shows the request
  // passed the origin check, and it leaves the password unchanged.
  EXPECT_EQ(send(change).body, "Das angegebene Passwort ist nicht korrekt!");

  // Logging out makes the browser forget the cookie.
  const HttpReply logout = get("/service.html?action=logout", id);
  const auto cookies = logout.headerValues("Set-Cookie");
  // Exactly one Set-Cookie, which empties session and sets Max-Age=0.
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_TRUE(cookies[0].starts_with("session=;")) << cookies[0];
  EXPECT_TRUE(contains(cookies[0], "Max-Age=0")) << cookies[0];
  EXPECT_NE(get("/keepalive", id).body, "OK");
}

TEST_F(HardeningTest, PathsShowAsTextAndFilesCarryTheirTypes) {
  // This path climbs above the root and carries an encoded script tag. It is asked for without a
  // session, and the answer must show it only as escaped text.
  const HttpReply outside = get("/../%3Cscript%3Ealert(1)%3C/script%3E", "");
  EXPECT_TRUE(contains(outside.body, "&lt;script&gt;alert(1)&lt;/script&gt;")) << outside.body;
  EXPECT_FALSE(contains(outside.body, "<script>"));

  const std::string id = sessioncookie(login("Fernmelder"));
  ASSERT_FALSE(id.empty());
  const HttpReply missing = get("/nichts%3Cimg%20src=x%3E.dat", id);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(contains(missing.body, "Seite \"/nichts&lt;img src=x&gt;.dat\" nicht gefunden.")) << missing.body;
  // A private-use character that the page builder uses as a marker of its
  // own comes in as a reference, never as the marker.
  const HttpReply marker = get("/%EE%80%BCsvg%20onload=alert(1)%20x=", id);
  EXPECT_EQ(marker.status, 404);
  EXPECT_FALSE(contains(marker.body, "<svg")) << marker.body;
  EXPECT_TRUE(contains(marker.body, "Seite \"/&#57404;svg onload=alert(1) x=\" nicht gefunden.")) << marker.body;

  // A static file is served with its JavaScript type and its real contents.
  const HttpReply script = get("/js/elw.js", id);
  EXPECT_EQ(script.header("Content-Type"), "text/javascript");
  EXPECT_TRUE(contains(script.body, "function loaddiv"));
}

} // namespace
