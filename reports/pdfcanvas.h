#pragma once
// What the PDF documents of the reports share: A4 pages whose canvas unit is
// a pixel at 96 dots per inch (the coordinates of the layouts go to the
// canvas unchanged), text placed by its top left corner, and a PDF made in a
// private temporary file and handed over as bytes.
#include <QPdfWriter>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPainter;

// A4, no margins, 96 units per inch.
std::unique_ptr<QPdfWriter> a4writer(const std::string& file, bool landscape);

// Text with its top left corner at (x, y).
void textat(QPainter& painter, double x, double y, const QString& text);

// Lets write fill a temporary file of its own (mode 0600, a name no other
// request can predict) and returns the file's bytes; the file is gone
// afterwards, whatever happened.
std::string temporarypdf(const std::function<void(const std::string& file)>& write);
