/*
 * Shares what the PDF reports need: a4writer sets up a writer whose unit is a 96 dpi pixel, textat
 * places text by its top left corner, and temporarypdf runs a writing callback against a temporary
 * file and returns the bytes it wrote.
 */
#include "reports/pdfcanvas.h"

#include "platform/temporaryfile.h"

#include <QPainter>

#include <fstream>
#include <iterator>
#include <stdexcept>

std::unique_ptr<QPdfWriter> a4writer(const std::string& file, bool landscape) {
  auto writer = std::make_unique<QPdfWriter>(QString::fromStdString(file));
  // At 96 units per inch a landscape A4 page is about 1123 by 794 units.
  writer->setResolution(96);
  writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                    landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0)));
  writer->setCreator("ZIRArivada");
  return writer;
}

void textat(QPainter& painter, double x, double y, const QString& text) {
  // The 2000 by 200 rectangle only anchors the top left corner; TextDontClip lets longer text run
  // past it.
  painter.drawText(QRectF(x, y, 2000, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

std::string temporarypdf(const std::function<void(const std::string& file)>& write) {
  const auto file = platform::TemporaryFile::create("", "vizevuzuvu");
  // The temporary file object stays alive until the bytes are read.
  write(file.path());
  std::ifstream in(file.path(), std::ios::binary);
  // A write that left no readable file throws here, so no empty bytes are answered as a PDF.
  if (!in) throw std::runtime_error("Die Datei " + file.path() + " kann nicht gelesen werden.");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
