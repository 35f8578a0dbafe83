/*
 * Builds a landscape PDF communication plan for one incident. dokommplan reads the incident with
 * its command data, then its sections in ID order, and answers with plain text when the number,
 * the incident or the sections are missing. It writes the PDF through temporarypdf, five sections
 * per page. Each page comes from drawpage, which draws the frame and the command box, then each
 * section with drawea, whose symbol comes from drawtz. drawtz resets brush, pen and font when it
 * returns, and the drawing that follows relies on that. Any exception is logged and turned into a
 * text answer.
 */
#include "reports/mdlabschnittpdf.h"

#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/vudided_ave.h"
#include "pages/numbers.h"
#include "reports/pdfcanvas.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

using platform::ResponseInfo;

namespace {

// Page and positions in the canvas unit of reports/pdfcanvas.h.
constexpr double W = 1120, H = 800;
// Top of the section boxes; each section's connector ends here.
constexpr double kSectionY = 450;
// drawpage indexes kSectionX by section count, so no page may hold more sections than this.
constexpr int kSectionsPerPage = 5;
// Row k−1 holds the left x of k boxes; the zeros that fill the shorter rows are never read. Three
// sections stand at 80, 485 and 870.
constexpr std::array<std::array<double, 5>, 5> kSectionX = {{
    {485}, {80, 870}, {80, 485, 870}, {80, 348, 611, 870}, {80, 280, 485, 675, 870}}};

// Header line and command data of the incident, as printed on every page.
struct KommplanIncident {
  std::string header, elName, elRufname, elKanal, elTelefon;
};

QFont arial(int pointSize, bool bold = false) {
  QFont font("Arial");
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// Converts two corners to Qt's x, y, width, height: (50, 50, 250, 140) gives 50, 50, 200, 90.
QRectF corners(double x1, double y1, double x2, double y2) { return {x1, y1, x2 - x1, y2 - y1}; }

// Clears any stream so the text is the answer, also after a stream has been set.
void answertext(ResponseInfo& response, const std::string& text) {
  response.contentStream = {};
  response.contentType = "text/plain; charset=ISO-8859-1";
  response.contentText = text;
}

void drawpage(QPainter& canvas, const KommplanIncident& incident, const std::string& organisation,
              const std::string& organisation2, const QImage& logo, int page, int pages,
              const std::vector<KommplanSection>& sections) {
  canvas.setBrush(Qt::NoBrush);
  canvas.setPen(QPen(Qt::black, 2));
  canvas.setFont(arial(9));
  if (!logo.isNull()) {
    canvas.drawImage(QPointF(W - 100 - logo.width(), 32), logo);
  } else {
    textat(canvas, 60, 60, q(organisation));
    textat(canvas, 60, 76, q(organisation2));
  }
  // Outer frame, 50 units inside each edge.
  canvas.drawRect(corners(50, 50, W - 50, H - 50));
  // The three title cells overlap by 2 units so their shared borders coincide.
  canvas.drawRect(corners(50, 50, 250, 140));
  canvas.drawRect(corners(248, 50, 870, 140));
  canvas.drawRect(corners(868, 50, W - 50, 140));
  canvas.setFont(arial(22, true));
  textat(canvas, 265, 60, "Kommunikationsplan");
  canvas.setFont(arial(12));
  textat(canvas, 265, 100, "Einsatz: " + q(incident.header));
  canvas.setFont(arial(10));
  textat(canvas, 880, 114, q("Stand: " + localtimetext("%d.%m.%Y %H:%M:%S")));
  canvas.setFont(arial(8));
  textat(canvas, 1000, 725, QString("Seite %1 / %2").arg(page).arg(pages));

  canvas.setFont(arial(12));
  canvas.setPen(QPen(Qt::black, 1));
  // The connector below this box (x 574..576) runs down to the section bar at y 350.
  canvas.drawRect(corners(435, 180, 705, 300));
  canvas.setFont(arial(12, true));
  textat(canvas, 445, 190, "Einsatzleitung");
  canvas.setFont(arial(10));
  textat(canvas, 445, 210, "EL: " + q(incident.elName));
  textat(canvas, 445, 235, q(incident.elRufname));
  textat(canvas, 445, 255, q(incident.elKanal));
  canvas.setFont(arial(8));
  textat(canvas, 445, 275, "Tel.: " + q(incident.elTelefon));
  // This caption is not "BSR", so the symbol is a captioned box.
  drawtz(canvas, " EL", 620, 190);
  // Drawn with the thin pen and no brush that drawtz has just restored.
  canvas.drawRect(corners(574, 300, 576, 350));

  // k is 1..5: the caller passes a non-empty slice of at most kSectionsPerPage.
  const std::size_t k = sections.size();
  // Each section's connector stands at x+89..x+91. The bar from 170 to 960 meets those of the
  // outer boxes at 80 and 870. A single box at 485 meets the command connector at 574 directly, so
  // no bar is needed.
  if (k >= 2) canvas.drawRect(corners(170, 349, 960, 351));
  for (std::size_t i = 0; i < k; ++i) drawea(canvas, kSectionX[k - 1][i], kSectionY, sections[i]);
}

} // namespace

// "BSR" draws a round staging-area symbol, and any other caption draws a box with the caption
// inside.
void drawtz(QPainter& canvas, const std::string& caption, double x, double y) {
  canvas.setBrush(Qt::yellow);
  if (caption == "BSR") {
    canvas.setPen(QPen(Qt::black, 2));
    canvas.drawEllipse(corners(x, y, x + 75, y + 75));
    canvas.setPen(QPen(Qt::black, 1));
    canvas.drawRect(corners(x + 8, y + 22, x + 67, y + 52));
    canvas.drawEllipse(corners(x + 8, y + 15, x + 67, y + 30));
    // The yellow strokes cover parts of the outlines just drawn.
    canvas.setPen(QPen(Qt::yellow, 1));
    canvas.drawRect(corners(x + 8, y + 17, x + 67, y + 24));
    canvas.drawRect(corners(x + 15, y + 14, x + 60, y + 20));
  } else {
    canvas.setPen(QPen(Qt::black, 2));
    canvas.drawRect(corners(x, y, x + 75, y + 50));
    canvas.setFont(arial(24, true));
    textat(canvas, x + 5, y + 5, q(caption));
  }
  // Restores the state that drawpage and drawea expect after the symbol.
  canvas.setBrush(Qt::NoBrush);
  canvas.setPen(QPen(Qt::black, 1));
  canvas.setFont(arial(10));
}

// Only the box uses y. The connector, the texts and the symbol sit at fixed heights that fit y =
// kSectionY.
void drawea(QPainter& canvas, double x, double y, const KommplanSection& section) {
  canvas.drawRect(corners(x, y, x + 180, y + 190));
  canvas.drawRect(corners(x + 89, 349, x + 91, 450));
  QString name = q(section.bezeichnung);
  // A name of 20 or more characters is cut to 18 plus '.': 25 characters become 19.
  if (name.size() >= 20) name = name.left(18) + ".";
  canvas.setFont(arial(12, true));
  textat(canvas, x + 10, 540, name);
  canvas.setFont(arial(10));
  textat(canvas, x + 10, 565, q(section.rufname));
  textat(canvas, x + 10, 585, q(section.eal));
  textat(canvas, x + 10, 605, q(section.kanal));
  // Either name gets the staging-area symbol; all others get "EAL".
  const bool stagingArea = section.bezeichnung == "Bereitstellungsraum" || section.bezeichnung == "BSR";
  drawtz(canvas, stagingArea ? "BSR" : "EAL", x + 45, 460);
}

void dokommplan(const std::string& einsatznummer, const std::string& organisation,
                const std::string& organisation2, ResponseInfo& response) {
  try {
    // The number stands in the statements unquoted: a whole number only.
    const std::string number = wholenumbertext(einsatznummer);
    // Input that gives no whole number is answered with text, and no query runs.
    if (number.empty()) return answertext(response, "Keine Einsatznummer");
    auto connection = createconnection();
    // The LEFT JOIN also finds an incident that has no communication row.
    auto row = ExecuteSQL(*connection,
                          "SELECT EINSAETZE.ORT,EINSAETZE.ORTSTEIL,EINSAETZE.STICHWORT_KLARTEXT,"
                          "EINSAETZE_KOMMUNIKATION.* FROM EINSAETZE LEFT JOIN EINSAETZE_KOMMUNIKATION ON "
                          "EINSAETZE.EINSATZNUMMER=EINSAETZE_KOMMUNIKATION.EINSATZNUMMER WHERE "
                          "EINSAETZE.EINSATZNUMMER = " + number);
    // No row means there is no incident with that number.
    if (row->Eof()) return answertext(response, "Der Einsatz " + number + " ist nicht vorhanden.");
    const KommplanIncident incident{
        row->AsString("STICHWORT_KLARTEXT") + " - " + row->AsString("ORT") + " " + row->AsString("ORTSTEIL"),
        row->AsString("EL_NAME"), row->AsString("EL_RUFNAME"), row->AsString("EL_KANAL"),
        row->AsString("EL_TELEFON")};
    std::vector<KommplanSection> sections;
    // ORDER BY ID fixes the order of the boxes, from left to right and from page to page.
    for (auto rows = ExecuteSQL(*connection, "SELECT * FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = " + number +
                                                 " ORDER BY ID");
         !rows->Eof(); rows->Next())
      sections.push_back({rows->AsString("BEZEICHNUNG"), rows->AsString("RUFNAME"), rows->AsString("EAL"),
                          rows->AsString("KANAL")});
    // Without sections no PDF is made.
    if (sections.empty()) return answertext(response, "Es sind keine Einsatzabschnitte aktiv!");

    QImage logo;
    const QString logoFile = q(Rizarudivudadoz::instance()->programFolder() + "logo.png");
    if (QFile::exists(logoFile)) logo.load(logoFile);
    // This rounds up: 7 sections give (7 + 4) / 5 = 2 pages.
    const int pages = static_cast<int>((sections.size() + kSectionsPerPage - 1) / kSectionsPerPage);
    // The lambda writes the PDF into the file that temporarypdf hands it, and the result becomes
    // the response stream.
    response.contentStream = platform::ContentStream::fromBytes(temporarypdf([&](const std::string& file) {
      const auto writer = a4writer(file, true);
      QPainter canvas;
      if (!canvas.begin(writer.get())) throw std::runtime_error("Die Datei " + file + " kann nicht geschrieben werden.");
      for (int page = 1; page <= pages; ++page) {
        if (page > 1) writer->newPage();
        const auto first = sections.begin() + (page - 1) * kSectionsPerPage;
        // The last page takes what remains: on page 2 of 7 sections, first is begin + 5, and 2
        // sections remain.
        const auto last = first + std::min<std::ptrdiff_t>(kSectionsPerPage, sections.end() - first);
        drawpage(canvas, incident, organisation, organisation2, logo, page, pages, {first, last});
      }
      if (!canvas.end()) throw std::runtime_error("Die Datei " + file + " kann nicht geschrieben werden.");
    }));
    // Set only once the stream exists, so a throw leaves the text answer from the catch.
    response.contentType = "application/pdf";
  } catch (const std::exception& e) {
    // Every std::exception from the database, drawing or file writing ends here, is logged and
    // sent as text.
    addlogsync(std::string("Fehler bei dokommplan: ") + e.what());
    answertext(response, std::string("Fehler beim Erstellen des Kommplans! ") + e.what());
  }
}
