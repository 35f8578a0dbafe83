/*
 * Handles URL percent-encoding and reads decoded bytes as text through platform/textcodec.
 * appendFormParams splits a query or form body at '&' and '=', percent-decodes each part with '+'
 * as a blank, and reads it as Windows-1252. decodeUrlPath decodes a request path and keeps it as
 * UTF-8 when the bytes are valid UTF-8, else reads it as Windows-1252.
 */
#include "platform/urlcodec.h"

#include "platform/textcodec.h"

#include <algorithm>

namespace platform {
namespace {

// -1 marks a character that is no hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

} // namespace

// "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9". A blank never becomes '+'.
std::string percentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (isUnreserved(c)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::string percentDecode(std::string_view text, bool plusAsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Needs two characters after the '%'; a '%' near the end is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // Both upper- and lower-case digits are accepted: "%2f" gives '/'.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    // Only a literal '+' becomes a blank, so "%2B" still yields '+'.
    out += (plusAsBlank && c == '+') ? ' ' : c;
  }
  return out;
}

void appendFormParams(std::string_view encoded, std::vector<std::string>& params) {
  while (!encoded.empty()) {
    // Empty pairs from "&&" or a trailing '&' are skipped: "a=1&&b" gives "a=1" and "b=".
    const std::size_t end = encoded.find('&');
    const std::string_view pair = encoded.substr(0, end);
    encoded = end == std::string_view::npos ? std::string_view{} : encoded.substr(end + 1);
    if (pair.empty()) continue;
    // Only the first '=' splits, so "x=1=2" gives the name "x" and the value "1=2".
    const std::size_t eq = pair.find('=');
    std::string entry = cp1252ToUtf8(percentDecode(pair.substr(0, eq), true));
    entry += '=';
    if (eq != std::string_view::npos)
      entry += cp1252ToUtf8(percentDecode(pair.substr(eq + 1), true));
    params.push_back(std::move(entry));
  }
}

std::string decodeUrlPath(std::string_view path) {
  // Most paths are plain ASCII, which every step below leaves as it is.
  if (std::all_of(path.begin(), path.end(), [](char c) { return c != '%' && static_cast<unsigned char>(c) < 0x80; }))
    return std::string(path);
  // Without plusAsBlank, a '+' in a path stays a plus.
  std::string bytes = percentDecode(path, false);
  // Private-use characters from the path are referenced, so they cannot pass for the program's own
  // markers.
  return isValidUtf8(bytes) ? referencePrivateUse(bytes) : cp1252ToUtf8(bytes);
}

} // namespace platform
