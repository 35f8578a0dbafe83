#pragma once
// HTML laid out on A4 pages and written as PDF: the page body cut into page
// pictures, each framed by a header (two lines, a rule, an optional logo) and
// a footer (page number, date).
#include <QImage>

#include <string>

// Where the page's parts lie, in the canvas unit of reports/pdfcanvas.h (a
// pixel of the A4 page at 96 dots per inch).
struct PageGeometry {
  double layoutWidth;   // width the HTML is laid out for
  double pictureHeight; // height of one page picture
  double width, height; // W and H: what header and footer are placed by
};
PageGeometry pagegeometry(bool landscape);

// Writes the PDF to file. programFolder (ending with "/") holds the
// reportlogo.png and the folders images are read from. Throws
// std::runtime_error (German) when the file cannot be written.
void htmltopdf(const std::string& file, const std::string& html, const std::string& header1,
               const std::string& header2, bool landscape, const std::string& programFolder);

// The picture an image address of a report names, read below programFolder;
// a null image when the address names none or it cannot be read (logged).
QImage htmlvImageRequest(const std::string& address, const std::string& programFolder);
