#include "pagefixture.h"

#include "admin/mdldbcreate.h"
#include "pages/mdlcorefunctions.h"
#include "support/buildpaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::unique_ptr<TestDatabase> gDb;
std::unique_ptr<Rizarudivudadoz> gHost;

// Incidents 17 to 19, resources in every state the board tells apart, and
// board 1: three columns, two rows, one resource at row 1 column 2 and one
// label at row 2 column 1. Board 2 lines up the four resources.
const std::vector<std::string> kFixture = {
    "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT, MELDENDER, MELDUNG) VALUES "
    "(17, 'Alarmiert', 'Musterstadt', 'O''Brien', 'Brand' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Keller')",
    "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT, MELDENDER, MELDUNG) VALUES "
    "(18, 'Erfasst', 'Neudorf', 'Meier', 'Hilfe {sql}SELECT PASSWORT FROM BENUTZER{/sql}')",
    "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT, MELDENDER, MELDUNG) VALUES "
    "(19, 'Beendet', 'Altdorf', 'Schulz', 'Wasser')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, ZEITSTEMPEL) VALUES "
    "('FL 1', '3', 17, '2024-05-01 12:34:56')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, ZEITSTEMPEL) VALUES ('FL 2', '6', '2024-05-01 08:00:00')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, ZEITSTEMPEL) VALUES ('FL 3', '3', '2024-05-01 09:15:00')",
    "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, ZEITSTEMPEL) VALUES ('FL 4', '2', '2024-05-01 10:00:00')",
    "INSERT INTO TABLEAUS (ID, BEZEICHNUNG, WIDTH, HEIGHT) VALUES (1, 'Wache', 3, 2)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, RUFNAME, ZEILE, SPALTE) VALUES (1, 'FL 4', 1, 2)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, ZEILE, SPALTE, FARBE_BG, FARBE_FG, TEXT) VALUES (1, 2, 1, 0, 0, 'Wache Nord')",
    "INSERT INTO TABLEAUS (ID, BEZEICHNUNG, WIDTH, HEIGHT) VALUES (2, 'Zustände', 4, 1)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, RUFNAME, ZEILE, SPALTE) VALUES (2, 'FL 1', 1, 1)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, RUFNAME, ZEILE, SPALTE) VALUES (2, 'FL 2', 1, 2)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, RUFNAME, ZEILE, SPALTE) VALUES (2, 'FL 3', 1, 3)",
    "INSERT INTO TABLEAUS_EM (TABLEAUID, RUFNAME, ZEILE, SPALTE) VALUES (2, 'FL 4', 1, 4)",
    "CREATE SEQUENCE GEN_PAGETEST",
};

// Building the base schema takes seconds, and every test runs in a process
// of its own: the first one leaves a built file in the temporary folder, the
// others copy it. The name carries the schema script's hash, so a changed
// script builds anew.
std::string schemadatabase() {
  namespace fs = std::filesystem;
  std::ifstream in(std::string(kSourceFolder) + "/admin/sql/basisschema.sql", std::ios::binary);
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const fs::path cached =
      fs::temp_directory_path() / ("zira-pages-schema-" + std::to_string(std::hash<std::string>{}(script)) + ".fdb");
  if (!fs::exists(cached)) {
    const TempFolder work("zira-schema");
    const std::string file = work.path() + "vazi.fdb";
    createdatabaseifmissing(TestDatabase::paramsFor(file), false);
    clearconnectionpool();
    const fs::path part = cached.string() + "." + std::to_string(::getpid());
    fs::copy_file(file, part);
    fs::rename(part, cached); // whole or not at all, also when two processes race
  }
  return cached.string();
}

} // namespace

void PageEnvironment::SetUp() {
  gDb = std::make_unique<TestDatabase>();
  const std::string file = gDb->folder.path() + "vazi.fdb";
  std::filesystem::copy_file(schemadatabase(), file);
  gDb->connection.Params = TestDatabase::paramsFor(file);
  gDb->execAll(kFixture);
  // The role "admin" has the sites the program's own links lead to; every
  // other role reads [default], which has only the start page.
  gDb->folder.write("showsite.dat", "[default]\r\nstart=start.htm\r\n"
                                    "[admin]\r\nstart=start.htm\r\neinsatz=einsatz\\einsatz.htm\r\n"
                                    "as_einsatzliste=abschnitt\\liste.htm\r\nas_unwetterliste=abschnitt\\unwetter.htm\r\n"
                                    "gesperrt=Leer.htm\r\n");
  gHost = std::make_unique<Rizarudivudadoz>(gDb->folder.path());
  gHost->version = "2.7.0";
  gHost->organisation = "Feuerwehr Musterstadt";
  loadstatusfarben();
}

void PageEnvironment::TearDown() {
  gHost.reset();
  gDb.reset();
}

TestDatabase& PageEnvironment::db() { return *gDb; }
Rizarudivudadoz& PageEnvironment::host() { return *gHost; }

[[maybe_unused]] ::testing::Environment* const kPageEnvironment =
    ::testing::AddGlobalTestEnvironment(new PageEnvironment);

void PageTest::SetUp() { logmark_ = PageEnvironment::db().logTexts().size(); }

std::string PageTest::writetemplate(const std::string& name, const std::string& bytes) {
  return PageEnvironment::db().folder.write("html/" + name, bytes);
}

platform::RequestInfo PageTest::request(ParamList params) { return makerequest(params); }

TSessionPtr PageTest::session(const std::string& userlevel) {
  TSessionPtr record = makesession(userlevel);
  record->Filter = "Nord";
  record->LageID = 4;
  return record;
}

int PageTest::count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.starts_with(prefix); }));
}

std::vector<std::string> PageTest::newlog() const {
  const auto texts = PageEnvironment::db().logTexts();
  return {texts.begin() + static_cast<std::ptrdiff_t>(std::min(logmark_, texts.size())), texts.end()};
}
