#include "actionfixture.h"

#include "admin/mdldbcreate.h"
#include "admin/mdldbupdate.h"
#include "host/telegram.h"
#include "pages/mdlshowsite.h"
#include "session/mdlpasswort.h"
#include "support/buildpaths.h"
#include "support/cacheddatabase.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::unique_ptr<TestDatabase> gDb;
std::unique_ptr<Rizarudivudadoz> gHost;

// Incident 17 is open, 18 closed. FL 1 works on 17 (one active and one
// finished assignment); FL 2 has an active assignment elsewhere. RTW_1 and
// RTWx1 tell a key from a LIKE pattern. The user "disponent" logs in with
// the password "Geheim-1" (stored as its hash, the form the update scripts
// choose), as "Disponent" with the role "dispo" or with a function that has
// no role. The first-aid posts "UHS Stadtfest", "UHS Zwei", "UHS Nord" and
// "UHS Süd" are open, "UHS Zu" has closed.
const std::vector<std::string> kFixture = {
    "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT) VALUES (17, 'Alarmiert', 'Musterstadt')",
    "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT) VALUES (18, 'Geschlossen', 'Neudorf')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ) VALUES ('FL 1', '3', 17)",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('FL 2', '2')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('RTW_1', '2')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('RTWx1', '2')",
    "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV, BESATZUNG_GES) VALUES ('FL 1', 17, 1, 0)",
    "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV, BESATZUNG_GES) VALUES ('FL 1', 12, 0, 5)",
    "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV, BESATZUNG_GES) VALUES ('FL 2', 12, 1, 6)",
    "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, ADMINRECHTE) VALUES ('disponent', '" +
        getHashString("disponent", "Geheim-1") + "', '0')",
    "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Disponent', 'dispo')",
    "INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Stadtfest', '2000-01-01', '2100-01-01')",
    "INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Zwei', '2000-01-01', '2100-01-01')",
    "INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Nord', '2000-01-01', '2100-01-01')",
    "INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Süd', '2000-01-01', '2100-01-01')",
    "INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Zu', '2000-01-01', '2001-01-01')",
};

std::string filetext(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scripts the program carries and the rows above.
std::string recipe() {
  std::vector<fs::path> files(fs::directory_iterator(fs::path(kSourceFolder) / "admin" / "sql"), {});
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) text += file.filename().string() + filetext(file);
  for (const std::string& row : kFixture) text += row;
  return text;
}

// As the program leaves a new database after its update scripts (they work
// on the main connection; the caller's is put back), then the rows above.
void builddatabase(const std::string& file) {
  TFDConnection* previous = mainconnection();
  TFDConnection connection;
  connection.Params = TestDatabase::paramsFor(file);
  createdatabaseifmissing(connection.Params, false);
  registermainconnection(&connection);
  dodbupdate();
  registermainconnection(previous);
  connection.open();
  for (const std::string& sql : kFixture) ExecuteSQLp(connection, sql);
}

} // namespace

void copyactiondatabase(const std::string& target) {
  copycacheddatabase("zira-actions-db", recipe(), builddatabase, target);
}

std::string refusalpage(const std::string& action) {
  return "<h1>Keine Berechtigung!</h1><p>Der Aufruf \"" + action +
         "\" ist für Ihre Funktion nicht freigeschaltet. "
         "<a href=\"Javascript:history.back()\">Zurück</a></p>";
}

void ActionEnvironment::SetUp() {
  gDb = std::make_unique<TestDatabase>();
  const std::string file = gDb->folder.path() + "vazi.fdb";
  copyactiondatabase(file);
  gDb->connection.Params = TestDatabase::paramsFor(file);
  gHost = std::make_unique<Rizarudivudadoz>(gDb->folder.path());
  gHost->ini = std::make_unique<platform::IniFile>(gDb->folder.path() + "zirarivada.ini");
  gHost->sessions = std::make_unique<TSessionList>();
}

void ActionEnvironment::TearDown() {
  gHost.reset();
  gDb.reset();
}

TestDatabase& ActionEnvironment::db() { return *gDb; }
Rizarudivudadoz& ActionEnvironment::host() { return *gHost; }

[[maybe_unused]] ::testing::Environment* const kActionEnvironment =
    ::testing::AddGlobalTestEnvironment(new ActionEnvironment);

void ActionTest::SetUp() {
  for (const char* name : {"actions.dat", "saveform.ini"})
    fs::remove(ActionEnvironment::host().programFolder() + name);
  // New incidents are geocoded; the service asked is a closed local port,
  // which refuses at once, so nothing leaves this machine.
  writefile("zirarivada.ini", "[Koordinaten]\r\nURL=http://127.0.0.1:9/search?q=%STRASSE%\r\n");
  logmark_ = ActionEnvironment::db().logTexts().size();
  observer_ = addtelegramobserver([this](const std::string& telegram) {
    const std::lock_guard guard(lock_);
    telegrams_.push_back(telegram);
  });
}

void ActionTest::TearDown() { removetelegramobserver(observer_); }

void ActionTest::writefile(const std::string& name, const std::string& text) {
  ActionEnvironment::db().folder.write(name, text);
}

platform::RequestInfo ActionTest::request(ParamList params) { return makerequest(params); }

TSessionPtr ActionTest::session(const std::string& userlevel) { return makesession(userlevel); }

std::string ActionTest::site(const std::string& name, const std::string& message,
                             platform::RequestInfo request, const TSessionPtr& session) {
  platform::ResponseInfo response;
  showsiteintern(name, message, request, session, response);
  return response.contentText;
}

std::vector<std::string> ActionTest::newlog() const {
  const auto texts = ActionEnvironment::db().logTexts();
  return {texts.begin() + static_cast<std::ptrdiff_t>(std::min(logmark_, texts.size())), texts.end()};
}

std::vector<std::string> ActionTest::telegrams() const {
  const std::lock_guard guard(lock_);
  return telegrams_;
}
