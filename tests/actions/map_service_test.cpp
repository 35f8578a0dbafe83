// The situation map behind the real program, with the default installation's
// actions.dat: a dispatcher draws through the actions as the map page sends
// them (form fields in Windows-1252, as the page's scripts encode them) and
// reads the layer through the export.
#include "actionfixture.h"

#include "host/mdlFirebird_FD.h"
#include "platform/textcodec.h"
#include "support/buildpaths.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace {

using nlohmann::json;

class MapServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The database is copied into the service's folder before start(), so it is in place when the
    // service starts.
    copyactiondatabase(service_.folder().path() + "VAZI.fdb");
    // Both action files come from the installation folder; std::filesystem::copy_file with default
    // options throws if the target file already exists, so the folder must not hold them yet.
    for (const char* file : {"actions.dat", "showsite.dat"})
      std::filesystem::copy_file(std::filesystem::path(kSourceFolder) / "installation" / file,
                                 std::filesystem::path(service_.folder().path()) / file);
    // ASSERT_TRUE in SetUp ends the test at once; the service's output is printed to show why it
    // did not start.
    ASSERT_TRUE(service_.start()) << service_.output();
    // The returned session id is sent as a cookie by action() and as the ssid field in the export
    // checks; an empty id means the login failed.
    session_ = loginsession(service_.port(), {{"benutzer", "disponent"}, {"passwort", "Geheim-1"}, {"funktion", "Disponent"}});
    ASSERT_FALSE(session_.empty());
  }

  std::string action(const FormFields& fields) {
    // Only the body is returned, because every action answer checked here is plain text.
    return HttpClient(service_.port()).postForm("/service.html", formencode(fields), {{"session", session_}}).body;
  }
  // Cookies default to none, so callers can be tested that identify themselves only through the
  // query string.
  HttpReply get(const FormFields& fields, const HeaderList& cookies = {}) {
    return HttpClient(service_.port()).get("/service.html?" + formencode(fields), cookies);
  }

  ServiceProcess service_;
  std::string session_;
};

TEST_F(MapServiceTest, ADispatcherDrawsAndTheExportAnswersTheLayer) {
  // The label mixes ü, € and typographic quotes, all of which Windows-1252 can encode, so
  // utf8ToCp1252 can send it as the page would.
  const json symbol = {{"type", "FeatureCollection"},
                       {"features",
                        {{{"type", "Feature"},
                          {"geometry", {{"type", "Point"}, {"coordinates", {8.65, 50.11}}}},
                          {"properties", {{"icon", "RTW"}, {"icontext", "Süd € „x“"}}}}}}};
  // On success addlkelement answers with the new element's id, which the following line requires
  // to be all digits.
  const std::string id = action({{"action", "addlkelement"}, {"layerid", "7"}, {"json", platform::utf8ToCp1252(symbol.dump())}});
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) << id;
  EXPECT_EQ(action({{"action", "newlayer"}, {"layername", platform::utf8ToCp1252("Hochwasser Süd")}}), "OK");
  // A layer id with SQL appended is refused with an error message before anything is stored.
  EXPECT_EQ(action({{"action", "addlkelement"}, {"layerid", "7 OR 1=1"}, {"json", platform::utf8ToCp1252(symbol.dump())}}),
            "Fehler: Die Kartenebene muss eine ganze Zahl sein.");

  // Other programs name themselves by session id or credentials; the map
  // page by its session cookie alone.
  const std::vector<std::pair<FormFields, HeaderList>> callers = {
      {{{"ssid", session_}}, {}},
      {{{"benutzer", "disponent"}, {"passwort", "Geheim-1"}}, {}},
      {{}, {{"session", session_}}}};
  // All three ways of identifying must give the same answer for layer 7.
  for (const auto& [caller, cookies] : callers) {
    FormFields fields = {{"export", "MAP_LAGEKARTE"}, {"id", "7"}};
    fields.insert(fields.end(), caller.begin(), caller.end());
    const HttpReply reply = get(fields, cookies);
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=ISO-8859-1");
    // With a signed char this holds only for bytes 1 to 127, so the body is plain ASCII and fits
    // the ISO-8859-1 charset.
    EXPECT_TRUE(std::all_of(reply.body.begin(), reply.body.end(), [](char c) { return c > 0; })) << reply.body;
    const json layer = json::parse(reply.body);
    ASSERT_EQ(layer["features"].size(), 1U) << reply.body;
    EXPECT_EQ(layer["features"][0]["properties"]["id"], id);
    EXPECT_EQ(layer["features"][0]["properties"]["icontext"], "S&uuml;d&nbsp;€&nbsp;„x“");
    EXPECT_EQ(layer["features"][0]["geometry"]["coordinates"], json({8.65, 50.11}));
  }
  // The export name is matched regardless of case; a wrong session id gets its own error text.
  EXPECT_EQ(get({{"export", "map_lagekarte"}, {"id", "7"}, {"ssid", "falsch"}}).body, "Fehler: Falsche Session-ID");
  EXPECT_EQ(get({{"export", "map_lagekarte"}, {"id", "7"}}).body, "Kein korrekter Login!");

  // After deletion, the same export must answer layer 7 with no features.
  EXPECT_EQ(action({{"action", "deletelkelement"}, {"featureid", id}}), "<result>ok</result>");
  EXPECT_EQ(json::parse(get({{"export", "map_lagekarte"}, {"id", "7"}, {"ssid", session_}}).body)["features"].size(), 0U);

  service_.stop();
  {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(service_.folder().path() + "VAZI.fdb");
    connection.open();
    // Read directly from the database once the service has stopped, this shows that the layer name
    // sent in Windows-1252 is stored as the same text.
    EXPECT_EQ(ExecuteSQL(connection, "SELECT LAYERNAME FROM MAP_USERLAYER")->AsString(0), "Hochwasser Süd");
  }
  // The pool is cleared only after the block above has closed its connection.
  clearconnectionpool();
}

} // namespace
