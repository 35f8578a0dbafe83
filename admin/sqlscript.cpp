/*
 * Reads embedded SQL scripts as Latin-1 text, converts it to UTF-8 and splits it into lines, and
 * provides the line tests the script runners share.
 */
#include "admin/sqlscript.h"

#include "host/embedded.h"
#include "platform/textcodec.h"

#include <sstream>
#include <stdexcept>

std::vector<std::string> scriptlines(std::string_view latin1) {
  const std::string text = platform::latin1ToUtf8(latin1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR, LF and CRLF each end one line, so "a\r\nb" gives two lines and "a\n\nb" three; a final
    // line break adds no empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::vector<std::string> embeddedscriptlines(std::string_view name) {
  const EmbeddedFile script = embeddedsql(name);
  if (!script) throw std::logic_error("SQL-Skript " + std::string(name) + " fehlt im Programm");
  return scriptlines(script.text());
}

bool isblankorcomment(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  for (;;) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return true;
    line.remove_prefix(first);
    if (!line.starts_with("/*")) return false;
    const std::size_t close = line.find("*/", 2);
    if (close == std::string_view::npos) return false; // unclosed: the database says what it is
    line.remove_prefix(close + 2);
  }
}

std::string wordafter(const std::string& statement, const std::string& keyword) {
  std::istringstream words(statement);
  for (std::string word; words >> word;)
    if (word == keyword && words >> word) return word;
  throw std::logic_error("Skript: \"" + keyword + "\" fehlt in \"" + statement + "\"");
}
