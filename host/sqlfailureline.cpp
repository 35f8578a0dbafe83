#include "host/sqlfailureline.h"

#include <regex>
#include <vector>

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

} // namespace

// A failed statement is logged with its whole text, except the values
// compared with or assigned to password and login-key columns: those are
// left out of the statement and of the database's message.
std::string sqlfailureline(const char* prefix, const std::string& sql, std::string message) {
  static const std::regex secret(R"re(\b(PASSWORT|PASSWORD|LOGINKEY)("?\s*(?:=|LIKE)\s*)'((?:[^']|'')*)')re",
                                 std::regex::icase);
  std::string masked;
  std::vector<std::string> values;
  auto last = sql.cbegin();
  for (std::sregex_iterator it(sql.begin(), sql.end(), secret), end; it != end; ++it) {
    const std::smatch& m = *it;
    masked.append(last, m[0].first);
    masked += m[1].str() + m[2].str() + "'***'";
    values.push_back(m[3].str());
    values.push_back(replaceAll(m[3].str(), "''", "'"));
    last = m[0].second;
  }
  masked.append(last, sql.cend());
  for (const auto& value : values) message = replaceAll(message, value, "***");
  return prefix + ("\"" + masked) + ": " + message;
}
