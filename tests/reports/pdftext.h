#pragma once
// What poppler's tools read from a PDF: page count and size (pdfinfo), the
// words with their boxes (pdftotext -bbox), in PDF points (1/72 inch).
#include <string>
#include <vector>

struct PdfWord {
  int page; // from 1
  double x, y; // top left corner
  double right;
  std::string text;
};

struct PdfFacts {
  int pages = 0;
  double width = 0, height = 0; // of the first page
  std::vector<PdfWord> words;
  // The words on a page that begin a line at about (x, y) (the drawing unit
  // of the reports, 1/96 inch), joined by blanks up to a wide gap.
  std::string lineat(int page, double x, double y) const;
  bool has(const std::string& word) const;
};

// Reads the facts of a PDF file; empty facts when the tools cannot read it.
PdfFacts readpdf(const std::string& file);
// Writes a PDF held in memory to a file of folder and reads its facts.
PdfFacts readpdfbytes(const std::string& bytes, const std::string& folder);
