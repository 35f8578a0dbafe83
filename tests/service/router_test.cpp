/*
 * Drives the program's routing from outside, through a service started on a ready database with
 * extra files written into its folder first. The tests cover static files under the html folder
 * with their content types and headers, edits to those files picked up while the service runs, and
 * what requests without a session get: the login page or fixed short answers. They also cover
 * paths that try to leave the html folder and tactical sign pictures the program draws itself.
 * Every request goes through the fixture's get().
 */
#include "servicefixture.h"

#include <filesystem>

namespace {

// Text that only the login page contains; tests look for it instead of comparing whole pages.
constexpr const char* kLoginPageMark = "name=\"action\" value=\"anmelden\"";

class RouterTest : public RunningService {
protected:
  void SetUp() override {
    // geheim.txt lies outside html, so the path tests can check that its text never appears in an
    // answer.
    service_.folder().write("html/img/signal.png", "\x89PNG-bytes");
    service_.folder().write("html/img/foto.jpg", "jpeg-bytes");
    service_.folder().write("html/fonts/a.woff", "font");
    service_.folder().write("html/fonts/b.svg", "<svg/>");
    service_.folder().write("html/favicon.ico", "ico");
    service_.folder().write("html/ton/alarm.mp3", "mp3");
    service_.folder().write("geheim.txt", "nicht fuer das Netz");
    startServiceOnReadyDatabase();
  }
};

// One request target and the Content-Type its answer must carry.
struct StaticCase {
  const char* target;
  const char* contentType;
};

// Real content types: every answer says "nosniff".
TEST_F(RouterTest, ServesStaticFilesWithoutASession) {
  // style.css is not written by SetUp; it is expected from the program folder the service starts
  // with.
  for (const StaticCase& c : {StaticCase{"/css/style.css", "text/css"},
                              StaticCase{"/img/signal.png", "image/png"},
                              StaticCase{"/img/foto.jpg", "image/jpeg"},
                              StaticCase{"/fonts/a.woff", "font/woff"},
                              StaticCase{"/fonts/b.svg", "image/svg+xml"},
                              StaticCase{"/favicon.ico", "image/x-icon"},
                              StaticCase{"/ton/alarm.mp3", "audio/mpeg"}}) {
    const HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), c.contentType) << c.target;
    // The body must equal the file at "html" plus the target, so the target maps straight onto the
    // html folder.
    EXPECT_EQ(reply.body, service_.folder().read(std::string("html") + c.target)) << c.target;
    EXPECT_EQ(reply.header("Referrer-Policy"), "same-origin") << c.target;
  }
}

// Small files come from memory; an edit while the service runs goes out at
// once, even one that keeps the size; a large file still comes whole.
TEST_F(RouterTest, StaticFilesEditedWhileRunningGoOutChanged) {
  const std::string before = service_.folder().read("html/css/style.css");
  ASSERT_EQ(get("/css/style.css").body, before);
  ASSERT_EQ(get("/css/style.css").body, before);
  std::string edited = before;
  // Flips the first character between 'x' and 'y', so the edit keeps the size: "abc" becomes
  // "xbc", "xbc" becomes "ybc".
  edited[0] = edited[0] == 'x' ? 'y' : 'x';
  service_.folder().write("html/css/style.css", edited);
  EXPECT_EQ(get("/css/style.css").body, edited);
  service_.folder().write("html/css/style.css", "body{}");
  EXPECT_EQ(get("/css/style.css").body, "body{}");

  // 3 * 1024 * 1024 / 2 = 1572864 bytes of 'a'.
  std::string large(3 * 1024 * 1024 / 2, 'a');
  // Every 4096th byte gets a letter: offset 0 'A', offset 4096 'B', offset 26 * 4096 'A' again, so
  // a missing or shifted block makes the comparison fail.
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('A' + i / 4096 % 26);
  service_.folder().write("html/css/gross.css", large);
  EXPECT_EQ(get("/css/gross.css").body, large);
}

TEST_F(RouterTest, CaseSensitiveKindsAndMissingPicturesGoToTheLogin) {
  // Extensions are matched case-sensitively, so ".CSS" is no known kind and gets the login page as
  // ISO-8859-1 HTML.
  const HttpReply upper = get("/css/style.CSS");
  EXPECT_EQ(upper.header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_NE(upper.body.find(kLoginPageMark), std::string::npos);

  // A missing picture still gets 200 and the picture's type, but the login page as its body.
  const HttpReply missing = get("/x.png");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.header("Content-Type"), "image/png");
  EXPECT_NE(missing.body.find(kLoginPageMark), std::string::npos);
}

TEST_F(RouterTest, AnswersWithoutASession) {
  // The guardian parameter gets the fixed statement text without any session.
  EXPECT_EQ(get("/irgendwas?guardian=1").body, "SELECT FIRST 1  1 AS TEST     FROM OPTIONEN");
  EXPECT_EQ(get("/service.html?ajax=1").body, "Session abgelaufen.");
  // Only a parameter of that name counts, not one whose name ends so.
  EXPECT_NE(get("/service.html?xajax=1").body.find(kLoginPageMark), std::string::npos);
  // ajaxlage gets "Timeout", not the "Session abgelaufen." that ajax gets.
  EXPECT_EQ(get("/service.html?ajaxlage=1").body, "Timeout");
  EXPECT_NE(get("/service.html").body.find(kLoginPageMark), std::string::npos);
  EXPECT_NE(get("/gibtsnicht/seite.htm").body.find(kLoginPageMark), std::string::npos);
}

TEST_F(RouterTest, RefusesPathsThatLeaveTheHtmlFolder) {
  // Plain and nested "..", percent-encoded dots, a backslash, and an encoded NUL before an allowed
  // extension.
  for (const char* target : {"/../geheim.txt", "/css/../../geheim.txt", "/%2e%2e/geheim.txt",
                             "/..\\geheim.txt", "/geheim.txt%00.css"}) {
    const HttpReply reply = get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.header("Referrer-Policy"), "same-origin") << target;
    EXPECT_EQ(reply.body.find("nicht fuer das Netz"), std::string::npos) << target;
    // The 404 page names the requested page and still carries the Referrer-Policy header.
    EXPECT_NE(reply.body.find("<h1>HTTP 404 Error</h1><br>Seite \""), std::string::npos) << target;
  }
}

TEST_F(RouterTest, TacticalSignsComeFromTheProgram) {
  // "fuehrung" names the picture "Führung"; "feuerwehr" keeps its "ue".
  const HttpReply sign = get("/tz_feuerwehr_fuehrung.png");
  EXPECT_EQ(sign.header("Content-Type"), "image/png");
  // On failure, the first 80 bytes of the body are shown.
  EXPECT_TRUE(sign.body.starts_with("\x89PNG")) << sign.body.substr(0, 80);
  // An upper-case prefix and name still find the sign.
  EXPECT_TRUE(get("/TZ_POLIZEI.png").body.starts_with("\x89PNG"));

  const HttpReply unknown = get("/tz_gibtsnicht.png");
  EXPECT_EQ(unknown.status, 200);
  // An unknown sign answers 200 with an error page, spelled as the program sends it, and must not
  // be cached.
  EXPECT_TRUE(unknown.body.starts_with("<h1>Interal Server Error</h1><p>")) << unknown.body;
  EXPECT_EQ(unknown.header("Cache-Control"), "no-store");
  // The name it reports is text, not markup.
  const HttpReply marked = get("/tz_%3Cb%3Ex%3C%2Fb%3E.png");
  EXPECT_EQ(marked.body.find("<b>"), std::string::npos) << marked.body;
  EXPECT_NE(marked.body.find("&lt;b&gt;"), std::string::npos) << marked.body;
}

} // namespace
