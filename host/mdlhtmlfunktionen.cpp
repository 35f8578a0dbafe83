#include "host/mdlhtmlfunktionen.h"

#include "platform/textcodec.h"

#include <string_view>

namespace {

// The first position of pattern in lowered where a line starts with it; npos
// when no line does.
std::size_t linestart(const std::string& lowered, const std::string& pattern) {
  if (lowered.starts_with(pattern)) return 0;
  const std::string atline = "\r\n" + pattern;
  const auto at = lowered.find(atline);
  return at == std::string::npos ? at : at + 2;
}

} // namespace

// A line that starts with the name wins; only when there is none does the
// name count where it ends a longer name or stands inside a value, which
// older clients rely on.
std::string getparam(const std::string& name, const std::string& paramText) {
  try {
    // ASCII lower-casing keeps byte offsets, so positions carry over to the
    // text as given.
    const std::string pattern = platform::asciiLower(name) + "=";
    const std::string lowered = platform::asciiLower(paramText);
    auto at = linestart(lowered, pattern);
    if (at == std::string::npos) at = lowered.find(pattern);
    if (at == std::string::npos) return {};
    const auto begin = at + pattern.size();
    const auto end = paramText.find("\r\n", begin);
    if (end == std::string::npos) return {};
    return paramText.substr(begin, end - begin);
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
  const std::string decoded =
      platform::referencePrivateUse(platform::sanitizeUtf8(platform::utf8ToCp1252(value)));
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
