// report.pdf and the stored incident report behind the real program, with
// the installation's report templates.
#include "pdftext.h"
#include "service/servicefixture.h"
#include "support/tempfolder.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts the program as dispatcher on a test database for each test. stored_ is a member, so its
// folder exists before SetUp runs and can be passed as the report storage path.
class ReportService : public DispatcherService {
protected:
  void SetUp() override {
    // Copies the installation's report templates into the service folder before start-up, so
    // report names in requests resolve against them.
    fs::copy(fs::path(kSourceFolder) / "installation" / "reports", fs::path(service_.folder().path()) / "reports");
    // An image that is missing: logged and left out.
    service_.folder().write("reports/mitbild.txt",
                            "<p>Vor dem Bild</p><img src=\"/wikifile/kat:fehlt.png?wikifile=kat:fehlt.png\">"
                            "<p>Nach dem Bild</p>");
    // The INI text sets Pfad to stored_, the folder where a finished incident report is saved (see
    // FinishedIncidentReportIsStoredAsLandscapePdf). The seed data gives incident 700 a report and
    // five log entries, and incidents 701 to 704 different numbers of sections for the
    // communication plan.
    startAsDispatcher(kDatabaseCharset, "http://127.0.0.1:9/search?q=%STRASSE%",
                      "[Einsatzbericht]\r\nPfad=" + stored_.path() + "\r\n",
                      {"INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, STICHWORT, ORT, STRASSE) "
                       "VALUES (700, 'Erfasst', 'B3', 'Musterstadt', 'Hauptstraße')",
                       "INSERT INTO EINSATZBERICHT (EINSATZNUMMER, EBSTATUS, EINSATZLEITER) VALUES (700, 'offen', 'Müller')",
                       "EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN WHILE (N <= 5) DO BEGIN "
                       "INSERT INTO EINSATZVERLAUF (ID, EINSATZNUMMER, VON, EINTRAG) VALUES (:N, 700, 'ELW', 'Eintrag ' || :N); "
                       "N = N + 1; END END",
                       // Communication plans: 701 with one section, 702 with six,
                       // 703 with twelve (the last with a long name), 704 with none.
                       "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, STICHWORT_KLARTEXT, ORT) "
                       "SELECT 700 + N, 'Erfasst', 'Brand', 'Musterstadt' FROM (SELECT 1 AS N FROM RDB$DATABASE "
                       "UNION ALL SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE "
                       "UNION ALL SELECT 4 FROM RDB$DATABASE)",
                       "INSERT INTO EINSAETZE_KOMMUNIKATION (EINSATZNUMMER, EL_NAME, EL_RUFNAME) "
                       "VALUES (702, 'Weber', 'Florian 1/10')",
                       "INSERT INTO EINSATZABSCHNITTE (EINSATZNUMMER, BEZEICHNUNG, RUFNAME) "
                       "VALUES (701, 'Bereitstellungsraum', 'Florian BSR')",
                       "EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN WHILE (N <= 12) DO BEGIN "
                       "IF (N <= 6) THEN INSERT INTO EINSATZABSCHNITTE (EINSATZNUMMER, BEZEICHNUNG) "
                       "VALUES (702, 'Abschnitt ' || :N); "
                       "INSERT INTO EINSATZABSCHNITTE (EINSATZNUMMER, BEZEICHNUNG) VALUES (703, "
                       "IIF(:N = 12, 'Abschnitt Nordstadt-Westen', 'Abschnitt ' || :N)); N = N + 1; END END"});
  }
  // Writes the reply into stored_ before reading it. The storage test lists stored_ before any
  // pdf() call, so these files do not disturb its count.
  PdfFacts pdf(const HttpReply& reply) { return readpdfbytes(reply.body, stored_.path()); }

  TempFolder stored_{"zira-berichte"};
};

// lineat takes 1/96-inch units while widths are in points. Portrait A4 is 841.9 pt high, which is
// 841.9 × 96 / 72 ≈ 1122.5 units, so y 1070 is near the bottom edge where the page footer sits.
TEST_F(ReportService, IncidentReportIsSentAsPdf) {
  const HttpReply reply = get("/report.pdf?name=einsatzbericht&einsatznummer=700&titel=Bericht%20700");
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  const PdfFacts facts = pdf(reply);
  ASSERT_EQ(facts.pages, 1);
  EXPECT_NEAR(facts.width, 595.3, 1);
  EXPECT_EQ(facts.lineat(1, 55, 60), "Bericht 700");
  EXPECT_EQ(facts.lineat(1, 55, 1070), "Seite 1 / 1");
  EXPECT_TRUE(facts.has("Müller"));
  EXPECT_TRUE(facts.has("Hauptstraße"));
  EXPECT_FALSE(facts.has("{STRIPPED}"));

  // format=quer switches to landscape, 841.9 pt wide. The height of 595.3 pt is about 793.7 units,
  // so the footer moves up to y 750.
  const PdfFacts wide = pdf(get("/report.pdf?name=einsatzuebersicht&format=quer&titel=Offene"));
  EXPECT_NEAR(wide.width, 841.9, 1);
  EXPECT_EQ(wide.lineat(1, 55, 750), "Seite 1 / 1");
  EXPECT_TRUE(wide.has("Hauptstraße"));
}

// The image src kat:fehlt.png is looked up as wiki/kat/fehlt.png under the service folder, which
// is the path the log line must name. The text after the image still appears on the page.
TEST_F(ReportService, MissingImageIsLeftOutAndLogged) {
  const PdfFacts facts = pdf(get("/report.pdf?name=mitbild"));
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.has("Nach"));
  EXPECT_NE(service_.log().find("Fehler bei Imagerequest. (" + service_.folder().path() + "/wiki/kat/fehlt.png"),
            std::string::npos)
      << service_.log();
}

// Covers an unknown name, an encoded relative path, an encoded absolute path and an empty name.
// rfind(..., 0) == 0 is a prefix test, so a charset parameter after text/html still passes.
TEST_F(ReportService, ReportNamesOutsideTheReportsFolderAnswerAGermanPage) {
  for (const char* name : {"gibtsnicht", "..%2Fhtml%2Fanmelden", "%2Fetc%2Fpasswd", ""}) {
    const HttpReply reply = get(std::string("/report.pdf?name=") + name);
    EXPECT_EQ(reply.header("Content-Type").rfind("text/html", 0), 0u) << name;
    EXPECT_NE(reply.body.find("ist nicht vorhanden."), std::string::npos) << name << reply.body;
  }
}

// Setting the status to offen stores nothing. Only the change to abgeschlossen writes exactly one
// landscape file whose name ends in _700.pdf.
TEST_F(ReportService, FinishedIncidentReportIsStoredAsLandscapePdf) {
  ASSERT_EQ(post({{"action", "ebupdate"}, {"keyvalue", "700"}, {"fieldEBSTATUS", "offen"}}).status, 200);
  EXPECT_TRUE(fs::is_empty(stored_.path()));
  post({{"action", "ebupdate"}, {"keyvalue", "700"}, {"fieldEBSTATUS", "abgeschlossen"}});
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(stored_.path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().ends_with("_700.pdf")) << files[0];
  const PdfFacts facts = readpdf(files[0].string());
  EXPECT_NEAR(facts.width, 841.9, 1);
  EXPECT_EQ(facts.lineat(1, 55, 40), "Einsatzbericht - Nummer 700");
  EXPECT_TRUE(facts.has("abgeschlossen"));
}

// The page counts follow from five sections per page: 1 section gives 1 page, 6 give 2, 12 give 3.
// A page with one section (701, or page 2 of 702) puts it in the middle slot at x 495. The last
// page of 703, with two sections, uses the outer slots at x 90 and 880.
TEST_F(ReportService, CommunicationPlanPutsFiveSectionsOnAPage) {
  const PdfFacts one = pdf(get("/report.pdf?name=kommplan&einsatznummer=701"));
  ASSERT_EQ(one.pages, 1);
  EXPECT_NEAR(one.width, 841.9, 1);
  EXPECT_EQ(one.lineat(1, 265, 60), "Kommunikationsplan");
  EXPECT_EQ(one.lineat(1, 265, 100), "Einsatz: Brand - Musterstadt");
  EXPECT_EQ(one.lineat(1, 1000, 725), "Seite 1 / 1");
  // 701 has no EINSAETZE_KOMMUNIKATION row, so the EL caption stands without a name. For 702 it
  // reads "EL: Weber".
  EXPECT_EQ(one.lineat(1, 445, 210), "EL:");
  EXPECT_EQ(one.lineat(1, 495, 540), "Bereitstellungsraum");
  EXPECT_EQ(one.lineat(1, 495, 565), "Florian BSR");
  EXPECT_TRUE(one.has("EL"));
  EXPECT_FALSE(one.has("EAL")); // the staging area has its pictogram, not a captioned box

  const PdfFacts six = pdf(get("/report.pdf?name=kommplan&einsatznummer=702"));
  ASSERT_EQ(six.pages, 2);
  EXPECT_EQ(six.lineat(1, 445, 210), "EL: Weber");
  EXPECT_EQ(six.lineat(1, 445, 235), "Florian 1/10");
  EXPECT_EQ(six.lineat(1, 1000, 725), "Seite 1 / 2");
  for (const auto& [x, name] : std::vector<std::pair<double, std::string>>{
           {90, "Abschnitt 1"}, {290, "Abschnitt 2"}, {495, "Abschnitt 3"}, {685, "Abschnitt 4"}, {880, "Abschnitt 5"}})
    EXPECT_EQ(six.lineat(1, x, 540), name);
  EXPECT_EQ(six.lineat(2, 495, 540), "Abschnitt 6");
  EXPECT_EQ(six.lineat(2, 1000, 725), "Seite 2 / 2");

  const PdfFacts twelve = pdf(get("/report.pdf?name=kommplan&einsatznummer=703"));
  ASSERT_EQ(twelve.pages, 3);
  EXPECT_EQ(twelve.lineat(3, 90, 540), "Abschnitt 11");
  // The long twelfth name is cut to fit its box and ends in a dot.
  EXPECT_EQ(twelve.lineat(3, 880, 540), "Abschnitt Nordstad.");

  // 704 has no sections and gets a plain-text reply instead of a PDF. 799 does not exist in
  // EINSAETZE.
  const HttpReply none = get("/report.pdf?name=kommplan&einsatznummer=704");
  EXPECT_EQ(none.header("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_EQ(none.body, "Es sind keine Einsatzabschnitte aktiv!");
  const HttpReply missing = get("/report.pdf?name=kommplan&einsatznummer=799");
  EXPECT_EQ(missing.body, "Der Einsatz 799 ist nicht vorhanden.");
}

} // namespace
