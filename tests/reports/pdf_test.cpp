// Reports laid out and written as PDF, read back with poppler's tools.
#include "pdftext.h"
#include "reports/htmltopdf.h"
#include "reports/mdlreports.h"
#include "support/tempfolder.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Laying out text needs fonts, which come with a GUI application; the
// offscreen platform gives them without a display, as in the program.
class GuiEnvironment : public testing::Environment {
public:
  // The platform variable has to be set before the application is constructed; the final 1
  // overwrites any value already in the environment.
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps a reference to argc and uses argv, so both are members that live as
    // long as the application.
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

private:
  int argc_ = 1;
  char name_[8] = "reports";
  // argv is ended by a null pointer after the program name.
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
// Registering at namespace scope makes GoogleTest run SetUp once before the first test and
// TearDown after the last; GoogleTest takes ownership of the environment.
const auto* const kGui = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Rows enough for three portrait pages.
constexpr int kRows = 150;
std::string longreport() {
  std::string html = "<html><body><table>";
  for (int row = 1; row <= kRows; ++row) html += "<tr><td>Zeile" + std::to_string(row) + "</td></tr>";
  return html + "</table></body></html>";
}

class PdfTest : public testing::Test {
protected:
  PdfFacts write(const std::string& html, bool landscape) {
    // The temporary folder is passed as the last argument; the logo test below shows a
    // reportlogo.png saved there ends up in the PDF.
    const std::string file = folder_.path() + "bericht.pdf";
    htmltopdf(file, html, "Feuerwehr Musterstadt", "Einsatzübersicht", landscape, folder_.path());
    return readpdf(file);
  }
  TempFolder folder_{"zira-pdf"};
};

TEST_F(PdfTest, PortraitPagesCarryHeaderAndNumberedFooter) {
  const PdfFacts pdf = write(longreport(), false);
  ASSERT_EQ(pdf.pages, 3);
  // A4 portrait is 595.3 by 841.9 points; the 1-point tolerance absorbs rounding in pdfinfo's
  // output.
  EXPECT_NEAR(pdf.width, 595.3, 1);
  EXPECT_NEAR(pdf.height, 841.9, 1);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // Positions are layout units, which lineat converts at 0.75 points per unit; for example the
    // footer at 1070 units lies near 802 points.
    EXPECT_EQ(pdf.lineat(page, 55, 40), "Feuerwehr Musterstadt");
    EXPECT_EQ(pdf.lineat(page, 55, 60), "Einsatzübersicht");
    EXPECT_EQ(pdf.lineat(page, 55, 1070), "Seite " + std::to_string(page) + " / 3");
    // Only the first 9 characters are compared, as the text after "Erstellt:" differs from run to
    // run.
    EXPECT_EQ(pdf.lineat(page, 842 - 210, 1070).substr(0, 9), "Erstellt:");
  }
  // Every row once: none lost between two pages, none under header or footer.
  for (int row = 1; row <= kRows; ++row) {
    int seen = 0;
    for (const PdfWord& word : pdf.words) seen += word.text == "Zeile" + std::to_string(row);
    EXPECT_EQ(seen, 1) << row;
  }
  for (const PdfWord& word : pdf.words) {
    if (word.text.starts_with("Zeile")) {
      // Rows must lie between the header and footer bands: 95 units is 71.25 points and 1120 - 70
      // = 1050 units is 787.5 points.
      EXPECT_GT(word.y, 95 * 0.75);
      EXPECT_LT(word.y, (1120 - 70) * 0.75);
    }
  }
}

TEST_F(PdfTest, LandscapeHasItsFooterAtTheLandscapeHeight) {
  const PdfFacts pdf = write("<p>Eine Zeile</p>", true);
  ASSERT_EQ(pdf.pages, 1);
  EXPECT_NEAR(pdf.width, 841.9, 1);
  EXPECT_NEAR(pdf.height, 595.3, 1);
  // In landscape the footer moves up to 750 units, which is 562.5 points, and "Erstellt:" moves
  // right to 1160 - 210 = 950 units.
  EXPECT_EQ(pdf.lineat(1, 55, 750), "Seite 1 / 1");
  EXPECT_EQ(pdf.lineat(1, 1160 - 210, 750).substr(0, 9), "Erstellt:");
}

TEST_F(PdfTest, LogoIsDrawnOnlyWhenThereIsOne) {
  const std::string file = folder_.path() + "bericht.pdf";
  htmltopdf(file, "<p>Text</p>", "Kopf", "Titel", false, folder_.path());
  const auto without = readpdf(file);
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString(folder_.path() + "reportlogo.png")));
  htmltopdf(file, "<p>Text</p>", "Kopf", "Titel", false, folder_.path());
  const auto with = readpdf(file);
  // Equal word counts show the logo adds no text; only pdfimages below sees it.
  EXPECT_EQ(without.words.size(), with.words.size());
  EXPECT_EQ(with.lineat(1, 55, 40), "Kopf");
  const std::string images = [&] {
    std::string text;
    FILE* pipe = ::popen(("pdfimages -list '" + file + "'").c_str(), "r");
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
  }();
  // pdfimages lists each image with right-aligned width and height columns, so this finds the 40
  // by 20 logo.
  EXPECT_NE(images.find("    40    20"), std::string::npos) << images;
}

TEST(Stripes, AlternateFromNothingToGrey) {
  // Each {STRIPPED} is replaced in turn, starting with nothing and alternating with the grey
  // background, so rows 2 and 4 are grey.
  EXPECT_EQ(checkstriped("<tr style=\"{STRIPPED}\">1<tr style=\"{STRIPPED}\">2<tr style=\"{STRIPPED}\">3"
                         "<tr style=\"{STRIPPED}\">4<tr style=\"{STRIPPED}\">5"),
            "<tr style=\"\">1<tr style=\" background: #E9E9E9;\">2<tr style=\"\">3"
            "<tr style=\" background: #E9E9E9;\">4<tr style=\"\">5");
  EXPECT_EQ(checkstriped("ohne Marke"), "ohne Marke");
}

TEST_F(PdfTest, ImageAddressesReadBelowTheProgramFolderOnly) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  // Writing a file creates wiki/kat, which QImage::save needs because it does not create folders.
  folder_.write("wiki/kat/.keep", "");
  ASSERT_TRUE(picture.save(QString::fromStdString(folder_.path() + "wiki/kat/bild.png")));
  const std::string& home = folder_.path();
  // "kat:bild.png" after /wikifile/ (matched in any case) maps to wiki/kat/bild.png below home; an
  // address also needs a query part after '?' to load.
  EXPECT_EQ(htmlvImageRequest("/wikifile/kat:bild.png?wikifile=kat:bild.png", home).width(), 8);
  EXPECT_EQ(htmlvImageRequest("/WikiFile/kat:bild.png?x", home).width(), 8);
  // No null here means an image was read: no prefix, no '?', a missing file or ".." in either part
  // all give a null image.
  for (const char* address : {"bild.png", "/wikifile/kat:bild.png", "/wikifile/kat:fehlt.png?x",
                              "/wikifile/..:../kat/bild.png?x", "/wikifile/../wiki/kat:bild.png?x"})
    EXPECT_TRUE(htmlvImageRequest(address, home).isNull()) << address;
}

} // namespace
