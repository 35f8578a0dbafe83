/*
 * Reads template and control files as decoded text and splits text into lines.
 */
#include "pages/textfile.h"

#include "host/mdlUniversal_Dateisystem.h"
#include "host/vudided_ave.h"
#include "platform/textcodec.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string programfolder() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  if (!host) throw std::runtime_error("Kein Programmordner bekannt");
  return host->programFolder();
}

std::optional<std::string> readtextfile(const std::string& path) {
  const std::string file = normalizepath(path);
  std::error_code ec;
  // With the error_code overload, a missing path gives nullopt instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return platform::decodeTextFile(bytes);
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, so "a\r\nb" gives two lines and "a\n\rb" three. An empty text
    // gives no lines.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}
