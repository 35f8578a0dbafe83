// report.pdf and the stored incident report behind the real program, with
// the installation's report templates.
#include "pdftext.h"
#include "service/servicefixture.h"
#include "support/tempfolder.h"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class ReportService : public DispatcherService {
protected:
  void SetUp() override {
    fs::copy(fs::path(kSourceFolder) / "installation" / "reports", fs::path(service_.folder().path()) / "reports");
    // An image that is missing: logged and left out.
    service_.folder().write("reports/mitbild.txt",
                            "<p>Vor dem Bild</p><img src=\"/wikifile/kat:fehlt.png?wikifile=kat:fehlt.png\">"
                            "<p>Nach dem Bild</p>");
    startAsDispatcher(kDatabaseCharset, "http://127.0.0.1:9/search?q=%STRASSE%",
                      "[Einsatzbericht]\r\nPfad=" + stored_.path() + "\r\n",
                      {"INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, STICHWORT, ORT, STRASSE) "
                       "VALUES (700, 'Erfasst', 'B3', 'Musterstadt', 'Hauptstraße')",
                       "INSERT INTO EINSATZBERICHT (EINSATZNUMMER, EBSTATUS, EINSATZLEITER) VALUES (700, 'offen', 'Müller')",
                       "EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN WHILE (N <= 5) DO BEGIN "
                       "INSERT INTO EINSATZVERLAUF (ID, EINSATZNUMMER, VON, EINTRAG) VALUES (:N, 700, 'ELW', 'Eintrag ' || :N); "
                       "N = N + 1; END END"});
  }
  PdfFacts pdf(const HttpReply& reply) { return readpdfbytes(reply.body, stored_.path()); }

  TempFolder stored_{"zira-berichte"};
};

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

  const PdfFacts wide = pdf(get("/report.pdf?name=einsatzuebersicht&format=quer&titel=Offene"));
  EXPECT_NEAR(wide.width, 841.9, 1);
  EXPECT_EQ(wide.lineat(1, 55, 750), "Seite 1 / 1");
  EXPECT_TRUE(wide.has("Hauptstraße"));
}

TEST_F(ReportService, MissingImageIsLeftOutAndLogged) {
  const PdfFacts facts = pdf(get("/report.pdf?name=mitbild"));
  EXPECT_EQ(facts.pages, 1);
  EXPECT_TRUE(facts.has("Nach"));
  EXPECT_NE(service_.log().find("Fehler bei Imagerequest. (" + service_.folder().path() + "/wiki/kat/fehlt.png"),
            std::string::npos)
      << service_.log();
}

TEST_F(ReportService, ReportNamesOutsideTheReportsFolderAnswerAGermanPage) {
  for (const char* name : {"gibtsnicht", "..%2Fhtml%2Fanmelden", "%2Fetc%2Fpasswd", ""}) {
    const HttpReply reply = get(std::string("/report.pdf?name=") + name);
    EXPECT_EQ(reply.header("Content-Type").rfind("text/html", 0), 0u) << name;
    EXPECT_NE(reply.body.find("ist nicht vorhanden."), std::string::npos) << name << reply.body;
  }
}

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

} // namespace
