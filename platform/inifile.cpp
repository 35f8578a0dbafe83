/*
 * Parses an ini file from scratch on every read: forEachEntry decodes the file, walks it line by
 * line and hands each section header and each key=value line to a visitor, which ends the walk by
 * returning true. The public readers differ only in their visitor: readString keeps the first
 * matching entry, sectionExists stops at the first matching header, and allValues collects every
 * value. A file that cannot be opened reads as empty, so each reader then gives its default or
 * nothing.
 */
#include "platform/inifile.h"

#include "platform/textcodec.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Cuts blanks, tabs, CR and LF from both ends, so "  [Net] \r" gives "[Net]"; an all-blank line
// gives an empty string.
std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return decodeTextFile(bytes.str());
}

// Calls visit(section, key, value) for every entry until it returns true.
template <typename Visit>
void forEachEntry(const std::string& path, Visit visit) {
  std::istringstream lines(readFile(path));
  std::string line, section;
  while (std::getline(lines, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      section = trim(std::string_view(t).substr(1, t.size() - 2));
      // A header reaches the visitor with an empty key and value, which is how the readers tell it
      // from an entry.
      if (visit(section, std::string_view{}, std::string_view{})) return;
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (visit(section, trim(std::string_view(t).substr(0, eq)), trim(std::string_view(t).substr(eq + 1))))
      return;
  }
}

bool sameName(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

} // namespace

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::string result = defaultValue;
  forEachEntry(path_, [&](std::string_view sec, std::string_view k, std::string_view value) {
    // Section and key must both match, ignoring case; the first such entry in file order wins, and
    // later duplicates are never visited.
    if (k.empty() || !sameName(sec, section) || !sameName(k, key)) return false;
    result = std::string(value);
    return true;
  });
  return result;
}

long IniFile::readInteger(const std::string& section, const std::string& key, long defaultValue) const {
  const std::string text = readString(section, key, {});
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading plus sign, so it is skipped: "+42" parses as 42, while "42x"
  // leaves ptr short of end and gives the default.
  const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) return defaultValue;
  return value;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool defaultValue) const {
  // Any whole number other than 0 reads as true; text such as "yes" is no number and gives the
  // default.
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(const std::string& section) const {
  bool found = false;
  forEachEntry(path_, [&](std::string_view sec, std::string_view k, std::string_view) {
    found = k.empty() && sameName(sec, section);
    return found;
  });
  return found;
}

std::vector<std::string> IniFile::allValues() const {
  std::vector<std::string> values;
  forEachEntry(path_, [&](std::string_view, std::string_view k, std::string_view value) {
    if (!k.empty()) values.emplace_back(value);
    return false;
  });
  return values;
}

} // namespace platform
