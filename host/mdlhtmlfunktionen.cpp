#include "host/mdlhtmlfunktionen.h"

#include "platform/textcodec.h"

#include <array>
#include <string_view>

namespace {

// A value carrying one of these words never reaches a handler.
bool containsSqlWord(const std::string& value) {
  static constexpr std::array<std::string_view, 4> kWords = {"update ", "insert ", "delete ",
                                                             "select "};
  const std::string lowered = platform::asciiLower(value);
  for (const auto word : kWords)
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

} // namespace

std::string getparam(const std::string& name, const std::string& paramText) {
  try {
    // ASCII lower-casing keeps byte offsets, so positions carry over to the
    // text as given.
    const std::string pattern = platform::asciiLower(name) + "=";
    const auto at = platform::asciiLower(paramText).find(pattern);
    if (at == std::string::npos) return {};
    const auto begin = at + pattern.size();
    const auto end = paramText.find("\r\n", begin);
    if (end == std::string::npos) return {};
    std::string value = paramText.substr(begin, end - begin);
    return containsSqlWord(value) ? std::string() : value;
  } catch (...) {
    return {};
  }
}

std::string getparamdefault(const std::string& name, const std::string& paramText,
                            const std::string& defaultValue) {
  std::string value = getparam(name, paramText);
  return value.empty() ? defaultValue : value;
}

std::string getutfparam(const std::string& name, const std::string& paramText) {
  const std::string value = getparam(name, paramText);
  const std::string decoded = platform::sanitizeUtf8(platform::utf8ToCp1252(value));
  return decoded.empty() ? value : decoded;
}

std::string divuduzurldecode(const std::string& text) {
  static constexpr std::string_view kMarker = "~~zeilenumbruch";
  const std::string lowered = platform::asciiLower(text);
  std::string result;
  std::size_t pos = 0;
  for (auto at = lowered.find(kMarker); at != std::string::npos; at = lowered.find(kMarker, pos)) {
    result.append(text, pos, at - pos);
    result += '\n';
    pos = at + kMarker.size();
  }
  result.append(text, pos, std::string::npos);
  return result;
}
