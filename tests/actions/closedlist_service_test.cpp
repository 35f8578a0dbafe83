// The list of closed incidents behind the real program, with the default
// installation's showsite.dat and templates: it shows one page of 100 at a
// time, newest first, and searches the number, the opening day or whole
// words of keyword, report and place.
#include "actionfixture.h"

#include "host/mdlFirebird_FD.h"
#include "platform/textcodec.h"
#include "support/buildpaths.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"

#include <filesystem>
#include <regex>

namespace {

using numbers = std::vector<int>;

// Incidents 1001 to 1230 are closed besides the fixture's 18 (231 in all):
// every 50th has the keyword "F3Y", 1100 was opened on 5 March 2026, and the
// places of 1201 and 1202 differ only where a LIKE pattern would see
// wildcards.
class ClosedListTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = new ServiceProcess;
    const std::string database = service_->folder().path() + "VAZI.fdb";
    copyactiondatabase(database);
    {
      TFDConnection connection;
      connection.Params = TestDatabase::paramsFor(database);
      connection.open();
      for (const char* sql : {
               "EXECUTE BLOCK AS DECLARE N INTEGER = 1001; BEGIN WHILE (N <= 1230) DO BEGIN "
               "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, STICHWORT, ORT, EROEFF, ENDE) VALUES (:N, "
               "'Geschlossen', IIF(MOD(:N, 50) = 0, 'F3Y', IIF(MOD(:N, 2) = 0, 'TH', 'BRAND')), 'Musterstadt', "
               "IIF(:N = 1100, TIMESTAMP '2026-03-05 23:59:00', TIMESTAMP '2026-01-01 08:00:00'), "
               "TIMESTAMP '2026-03-06 08:00:00'); N = N + 1; END END",
               "UPDATE EINSAETZE SET ORT = 'Ecke 100%_O''Neill' WHERE EINSATZNUMMER = 1201",
               "UPDATE EINSAETZE SET ORT = 'Ecke 100ab O''Neill' WHERE EINSATZNUMMER = 1202",
               "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, STICHWORT, ORT) VALUES (1300, 'Erfasst', 'F3Y', "
               "'Offenstadt')",
           })
        ExecuteSQLp(connection, sql);
    }
    clearconnectionpool(); // the program must find the file free
    std::filesystem::copy_file(std::filesystem::path(kSourceFolder) / "installation" / "showsite.dat",
                               std::filesystem::path(service_->folder().path()) / "showsite.dat");
    ASSERT_TRUE(service_->start()) << service_->output();
    session_ = loginsession(service_->port(),
                            {{"benutzer", "disponent"}, {"passwort", "Geheim-1"}, {"funktion", "Disponent"}});
    ASSERT_FALSE(session_.empty());
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // The page for the search text and page parameter (as typed), as text.
  static std::string list(const std::string& suche, const std::string& seite = "") {
    std::string query = "/service.html?" + formencode({{"showsite", "einsaetzegeschlossen"},
                                                       {"suche", platform::utf8ToCp1252(suche)}});
    if (!seite.empty()) query += "&seite=" + seite;
    return platform::cp1252ToUtf8(HttpClient(service_->port()).get(query, {{"session", session_}}).body);
  }
  // The incident numbers of a page's rows, in order.
  static numbers shown(const std::string& page) {
    static const std::regex row("<tr data-einsatznummer=\"([0-9]+)\"");
    numbers found;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
      found.push_back(std::stoi((*it)[1]));
    return found;
  }
  static bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

  static ServiceProcess* service_;
  static std::string session_;
};

ServiceProcess* ClosedListTest::service_ = nullptr;
std::string ClosedListTest::session_;

numbers descending(int from, int to) {
  numbers all;
  for (int n = from; n >= to; --n) all.push_back(n);
  return all;
}

TEST_F(ClosedListTest, PagesFollowEachOtherWithoutOverlapOrGap) {
  const std::string first = list("");
  const std::string second = list("", "2");
  const std::string third = list("", "3");
  EXPECT_EQ(shown(first), descending(1230, 1131));
  EXPECT_EQ(shown(second), descending(1130, 1031));
  numbers last = descending(1030, 1001);
  last.push_back(18);
  EXPECT_EQ(shown(third), last);

  // Only the way that leads somewhere is offered.
  EXPECT_TRUE(has(first, "name=\"seite\" value=\"2\" id=\"aeltere\"")) << first;
  EXPECT_FALSE(has(first, "id=\"neuere\""));
  EXPECT_TRUE(has(second, "name=\"seite\" value=\"1\" id=\"neuere\""));
  EXPECT_TRUE(has(second, "name=\"seite\" value=\"3\" id=\"aeltere\""));
  EXPECT_TRUE(has(third, "id=\"neuere\""));
  EXPECT_FALSE(has(third, "id=\"aeltere\""));
  EXPECT_TRUE(has(second, "Seite 2"));

  // A page parameter that is no page number shows the first page; one past
  // the end says so.
  for (const std::string seite : {"0", "-1", "abc", "2%20OR%201=1", "999999"})
    EXPECT_EQ(shown(list("", seite)), shown(first)) << seite;
  const std::string beyond = list("", "9");
  EXPECT_EQ(shown(beyond), numbers{});
  EXPECT_TRUE(has(beyond, "Auf dieser Seite stehen keine Einsätze mehr."));
}

TEST_F(ClosedListTest, SearchFindsWholeWordsLiterallyAndKeepsIt) {
  struct Case {
    std::string suche;
    numbers expected;
  };
  const std::vector<Case> cases = {
      {"1117", {1117}},                      // digits alone: the incident number
      {"117", {}},                           // ... whole, not a part of one
      {"17", {}},                            // ... of a closed incident
      {"f3y", {1200, 1150, 1100, 1050}},     // the keyword, in any case; the open 1300 is not listed
      {"  F3Y ", {1200, 1150, 1100, 1050}},  // blanks around the text do not count
      {"F3", {}},                            // a whole word, not a part of one
      {"100%_o'neill", {1201}},              // every word: 1202 has "100ab"; % _ ' part words, no wildcards
      {"O'Neill'; --", {1202, 1201}},        // a quote cannot end the literal
      {"Neill ecke", {1202, 1201}},          // the words in any order
      {"05.03.2026", {1100}},                // the day of opening
      {"31.02.2026", {}},                    // a day that does not exist finds nothing
      {"neudorf", {18}},                     // the place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suche);
    const std::string page = list(c.suche);
    EXPECT_EQ(shown(page), c.expected);
    EXPECT_EQ(has(page, "Kein geschlossener Einsatz passt zu dieser Suche."), c.expected.empty());
    EXPECT_FALSE(has(page, "id=\"aeltere\""));
  }

  // The field keeps what was typed, escaped; so does the paging form.
  const std::string page = list("0%_o'n <b>");
  EXPECT_TRUE(has(page, "name=\"suche\" value=\"0&#37;_o&#39;n &lt;b&gt;\"")) << page;

  // A search with more hits than a page pages on with the search.
  const std::string brand = list("brand");
  EXPECT_EQ(shown(brand).size(), 100u);
  EXPECT_TRUE(has(brand, "id=\"aeltere\""));
  const numbers more = shown(list("brand", "2"));
  ASSERT_EQ(more.size(), 15u);
  EXPECT_EQ(more.front(), shown(brand).back() - 2);
}

} // namespace
