// What a form sends reaches the columns it names and no others; columns the
// server stamps and actions started by another site are the server's call.
#include "actionfixture.h"

#include "actions/mdlaction.h"
#include "support/buildpaths.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Fixture that sends requests through doaction. SetUp enables three actions in the default section
// of actions.dat. It copies saveform.ini from the source tree's installation folder, so the tests
// use the form mapping that is shipped.
class FormValueTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    writefile("actions.dat", "[default]\nsaveeinsatzverlauf=1\nsavewachbuch=1\nsetstatus=1\n");
    // The file is read in binary mode and written out unchanged through the stream iterators.
    std::ifstream in(std::string(kSourceFolder) + "/installation/saveform.ini", std::ios::binary);
    writefile("saveform.ini", {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  // Goes through doaction rather than a single handler, so the enabled-action list and request
  // checks apply.
  static std::string dispatch(platform::RequestInfo request) {
    platform::ResponseInfo response;
    doaction(request, response, session());
    return response.contentText;
  }
};

// The value of "von" contains "an=", and "eintrag" contains SQL words. Both must be stored as text
// in their own columns.
TEST_F(FormValueTest, OneFieldNoLongerFillsAnotherAndWordsOfSqlAreText) {
  EXPECT_EQ(dispatch(request({{"action", "saveeinsatzverlauf"},
                              {"einsatznummer", "17"},
                              {"von", "Florian an=Leitstelle"},
                              {"an", "Wache 2"},
                              {"typ", "Funkspruch"},
                              {"eintrag", "Bitte Update des Lagebilds machen; select * from x"}})),
            "ok");
  // FIRST 1 with ORDER BY ID DESC picks the newest radio entry of incident 17, because earlier
  // rows may exist.
  EXPECT_EQ(value("SELECT FIRST 1 VON || '|' || AN || '|' || EINTRAG FROM EINSATZVERLAUF WHERE TYP = 'Funkspruch' "
                  "AND EINSATZNUMMER = 17 ORDER BY ID DESC"),
            "Florian an=Leitstelle|Wache 2|Bitte Update des Lagebilds machen; select * from x");
}

TEST_F(FormValueTest, TheStationLogTakesItsAuthorAndTimeFromTheServer) {
  const std::string answer = dispatch(request({{"action", "savewachbuch"},
                                               {"fieldBENUTZER", "Wachleiter"},
                                               {"fieldADD_TIMESTAMP", "01.01.2001 08:00:00"},
                                               {"fieldTYP", "Meldung"},
                                               {"fieldEINTRAG", "Tor geschlossen"}}));
  // The answer is only checked for the absence of the failure word "Fehlern", because the success
  // page is not fixed here.
  EXPECT_EQ(answer.find("Fehlern"), std::string::npos) << answer;
  // The author must be the session's user, not the sent "Wachleiter", and the timestamp must lie
  // within the last day, not in 2001.
  EXPECT_EQ(value("SELECT BENUTZER || '|' || TRIM(IIF(ADD_TIMESTAMP > DATEADD(-1 DAY TO CURRENT_TIMESTAMP), 'jetzt', "
                  "'frueher')) FROM WACHBUCH WHERE EINTRAG = 'Tor geschlossen'"),
            session()->Benutzer + "|jetzt");
}

TEST_F(FormValueTest, ActionsStartedByAnotherSiteAreRefused) {
  // A resource used only by this test, reset to status 2 before each case.
  ActionEnvironment::db().exec("INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('CSRF 1', '2')");
  struct Case {
    const char* origin;
    const char* fetchsite;
    bool carriedout;
  };
  // Each case gives the Origin and Sec-Fetch-Site headers and whether setstatus should run. Four
  // cases are refused and three are carried out.
  const Case cases[] = {
      // a link or form on another site, as the browser marks it
      {"", "cross-site", false},
      {"http://angreifer.example", "", false},
      {"null", "", false},
      {"http://127.0.0.1:9999", "same-site", false}, // another service on the same machine
      // the service's own pages, and programs that send neither header
      {"http://127.0.0.1:8080", "same-origin", true},
      {"", "none", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.fetchsite);
    // The reset lets each case show its own effect on the status, independent of the case before
    // it.
    ActionEnvironment::db().exec("UPDATE EINSATZMITTEL SET STATUS = '2' WHERE RUFNAME = 'CSRF 1'");
    auto req = request({{"action", "setstatus"}, {"rufname", "CSRF 1"}, {"status", "6"}});
    // The host is fixed to port 8080, so an origin on the same address with port 9999 does not
    // match it.
    req.host = "127.0.0.1:8080";
    req.origin = c.origin;
    req.secFetchSite = c.fetchsite;
    const std::string answer = dispatch(req);
    // Status 6 shows that the request was carried out, status 2 that it was refused.
    EXPECT_EQ(value("SELECT STATUS FROM EINSATZMITTEL WHERE RUFNAME = 'CSRF 1'"), c.carriedout ? "6" : "2");
    EXPECT_EQ(answer == "OK", c.carriedout) << answer;
  }
  // Exactly four refusals are logged, one for each refused case.
  const auto log = newlog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with("Aufruf \"setstatus\" von fremder Seite abgewiesen");
                          }),
            4);
}

} // namespace
