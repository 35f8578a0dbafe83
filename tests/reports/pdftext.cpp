/*
 * Reads a PDF through poppler's command-line tools and answers questions about its text by
 * position. readpdf takes the page count and page size from pdfinfo, and every word with its page
 * and box from the XML of pdftotext -bbox. lineat and has then search those words in that order,
 * and readpdfbytes first writes bytes to a file so they can take the same path.
 */
#include "pdftext.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the command cannot be started, the caller gets empty text and readpdf leaves its defaults.
  if (!pipe) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// Layout uses 96 units per inch and PDF 72 points per inch, so one unit is 0.75 points.
constexpr double kPointsPerUnit = 72.0 / 96.0;
constexpr double kTolerance = 8; // points: the font's ascent above its glyphs

} // namespace

// The first word on the page within 8 points of x, whose top is at most 1 point above y and less
// than 8 below, starts the line; each following word on the same baseline (within 1 point) that
// starts less than 8 points after the previous word's right edge is appended. Any other word ends
// the search, so the result depends on pdftotext's word order, and it is empty if nothing matches.
std::string PdfFacts::lineat(int page, double x, double y) const {
  std::string line;
  double lineY = -1, lineEnd = 0;
  for (const PdfWord& word : words) {
    if (word.page != page) continue;
    if (line.empty()) {
      if (std::fabs(word.x - x * kPointsPerUnit) < kTolerance && word.y >= y * kPointsPerUnit - 1 &&
          word.y - y * kPointsPerUnit < kTolerance) {
        line = word.text;
        lineY = word.y;
        lineEnd = word.right;
      }
    } else if (std::fabs(word.y - lineY) < 1 && word.x - lineEnd < kTolerance) {
      line += " " + word.text;
      lineEnd = word.right;
    } else {
      break;
    }
  }
  return line;
}

bool PdfFacts::has(const std::string& text) const {
  for (const PdfWord& word : words)
    if (word.text == text) return true;
  return false;
}

PdfFacts readpdf(const std::string& file) {
  PdfFacts facts;
  const std::string info = output("pdfinfo '" + file + "' 2>/dev/null");
  std::smatch match;
  if (std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))"))) facts.pages = std::stoi(match[1]);
  if (std::regex_search(info, match, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+))"))) {
    facts.width = std::stod(match[1]);
    facts.height = std::stod(match[2]);
  }
  pugi::xml_document document;
  document.load_string(output("pdftotext -bbox '" + file + "' - 2>/dev/null").c_str());
  int page = 0;
  for (pugi::xpath_node node : document.select_nodes("//page")) {
    // Pages are numbered from 1 in document order, the numbering lineat expects.
    ++page;
    for (pugi::xml_node word : node.node().children("word"))
      facts.words.push_back({page, word.attribute("xMin").as_double(), word.attribute("yMin").as_double(),
                             word.attribute("xMax").as_double(), word.text().get()});
  }
  return facts;
}

PdfFacts readpdfbytes(const std::string& bytes, const std::string& folder) {
  const std::string file = folder + "answer.pdf";
  // The temporary stream is flushed and closed at the end of this statement, before readpdf runs
  // the tools on the file.
  std::ofstream(file, std::ios::binary) << bytes;
  return readpdf(file);
}
