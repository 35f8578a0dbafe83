/*
 * Lays out report HTML once in a QTextDocument whose page height is one page picture. For each
 * page, the painter is shifted so the matching slice of the document lands below the header band,
 * and then drawframe paints the header and footer over it. Images in the HTML reach
 * ReportDocument::loadResource, which reads them through htmlvImageRequest, and that in turn only
 * opens files below the program folder. The layout must be measured on the PDF writer before
 * pageCount is read.
 */
#include "reports/htmltopdf.h"

#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/staticanswer.h"
#include "reports/pdfcanvas.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace {

// Header and footer bands that no part of a page picture may cover.
constexpr double kBodyTop = 95;
// Height left free at the bottom for the page number and the date.
constexpr double kFooterBand = 70;
// Left margin of the page body and of the header rule.
constexpr double kLeft = 50;

// The renderer asks back for every image through the program's callback; an
// image that yields nothing is left out (a transparent dot, instead of the
// renderer's own placeholder).
class ReportDocument : public QTextDocument {
public:
  explicit ReportDocument(std::string programFolder) : programFolder_(std::move(programFolder)) {}

protected:
  // Resources other than images go to the default loader.
  QVariant loadResource(int type, const QUrl& name) override {
    if (type != QTextDocument::ImageResource) return QTextDocument::loadResource(type, name);
    QImage image = htmlvImageRequest(name.toString().toStdString(), programFolder_);
    if (image.isNull()) {
      image = QImage(1, 1, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
    }
    return image;
  }

private:
  std::string programFolder_;
};

QFont headerfont(int pointSize, bool bold) {
  QFont font("Segoe UI");
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

// Runs after the page body, so the white fills cover any part of the body that reaches into the
// bands; 2000 is wider than either page width.
void drawframe(QPainter& painter, const PageGeometry& g, int page, int pages, const QString& header1,
               const QString& header2, const QImage& logo, const QString& today) {
  painter.fillRect(QRectF(0, 0, 2000, kBodyTop - 1), Qt::white);
  painter.fillRect(QRectF(0, g.height - kFooterBand, 2000, 2000), Qt::white);
  painter.setPen(Qt::black);
  painter.setFont(headerfont(10, true));
  textat(painter, 55, 40, header1);
  painter.setFont(headerfont(10, false));
  textat(painter, 55, 60, header2);
  // The rule runs from kLeft to 100 units before the right edge.
  painter.fillRect(QRectF(kLeft, 83, g.width - 100 - kLeft, 2), Qt::black);
  // The logo's right edge meets the end of the rule.
  if (!logo.isNull()) painter.drawImage(QPointF(g.width - 100 - logo.width(), 32), logo);
  painter.setFont(headerfont(9, false));
  textat(painter, 55, g.height - 50, QString("Seite %1 / %2").arg(page).arg(pages));
  textat(painter, g.width - 210, g.height - 50, "Erstellt: " + today);
}

} // namespace

PageGeometry pagegeometry(bool landscape) {
  return landscape ? PageGeometry{985, 640, 1160, 800} : PageGeometry{695, 960, 842, 1120};
}

void htmltopdf(const std::string& file, const std::string& html, const std::string& header1,
               const std::string& header2, bool landscape, const std::string& programFolder) {
  // The cut is the smaller of the two heights. Portrait gives min(960, 1120 − 70 − 95) = 955, and
  // landscape gives min(640, 800 − 165) = 635.
  const PageGeometry g = pagegeometry(landscape);
  // A page picture ends where the footer band begins: a line below that
  // would be painted over and lost.
  const double cut = std::min(g.pictureHeight, g.height - kFooterBand - kBodyTop);

  const auto pdf = a4writer(file, landscape);
  QPdfWriter& writer = *pdf;

  ReportDocument document(programFolder);
  // Text is measured for the writer rather than the screen, and both pageCount and the cut
  // positions depend on that.
  document.documentLayout()->setPaintDevice(&writer);
  // Each layout page is one cut high, so pageCount is the number of page pictures.
  document.setPageSize(QSizeF(g.layoutWidth, cut));
  document.setHtml(QString::fromStdString(html));
  const int pages = document.pageCount();

  QImage logo;
  const QString logoFile = QString::fromStdString(programFolder + "reportlogo.png");
  // Without the file the logo stays null, and drawframe then leaves it out.
  if (QFile::exists(logoFile)) logo.load(logoFile);
  const QString today = QString::fromStdString(localtimetext("%d.%m.%Y"));

  QPainter painter;
  if (!painter.begin(&writer))
    throw std::runtime_error("Die Datei " + file + " kann nicht geschrieben werden.");
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) writer.newPage();
    painter.save();
    // For page 2 in portrait this is translate(50, 95 − 955), so document position 955 appears at
    // y 95.
    painter.translate(kLeft, kBodyTop - (page - 1) * cut);
    // The rectangle is in document coordinates and clips the drawing to this page's slice.
    document.drawContents(&painter, QRectF(0, (page - 1) * cut, g.layoutWidth, cut));
    // The frame must be drawn without the body's translation.
    painter.restore();
    drawframe(painter, g, page, pages, QString::fromStdString(header1), QString::fromStdString(header2),
              logo, today);
  }
  // Ending the painter finishes the file; a failure here also throws.
  if (!painter.end()) throw std::runtime_error("Die Datei " + file + " kann nicht geschrieben werden.");
}

// The address needs a ':' and a '?'; only the part before the '?' names the file.
QImage htmlvImageRequest(const std::string& address, const std::string& programFolder) {
  const auto question = address.find('?');
  if (address.find(':') == std::string::npos || question == std::string::npos) return {};
  std::string path = address.substr(0, question);
  const QString lower = QString::fromStdString(path).toLower();
  // "wikifile" is found regardless of case, and its first occurrence becomes "wiki":
  // "WikiFile:a.png?x" gives the file programFolder + "wiki/a.png".
  if (const auto at = lower.indexOf("wikifile"); at >= 0) path.replace(static_cast<std::size_t>(at), 8, "wiki");
  const auto colon = path.find(':');
  if (colon == std::string::npos) return {};
  const std::string before = path.substr(0, colon), after = path.substr(colon + 1);
  // Only the first colon splits, so any later colons stay in the file name.
  const std::string file = programFolder + before + "/" + after;
  auto failure = [&](const std::string& message) {
    addlogsync("Fehler bei Imagerequest. (" + file + " (" + message + "))");
    return QImage();
  };
  // The address comes from the page: it may name a file below the program
  // folder, nothing outside it.
  if (leavesHtmlFolder("/" + before + "/" + after)) return failure("Der Pfad verlässt den Programmordner");
  QImageReader reader(QString::fromStdString(file));
  QImage image;
  // A missing or unreadable file is logged with the reader's message and gives a null image.
  if (!reader.read(&image)) return failure(reader.errorString().toStdString());
  return image;
}
