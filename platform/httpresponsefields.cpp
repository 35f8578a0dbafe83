#include "platform/httpresponsefields.h"

#include "platform/textcodec.h"

#include <algorithm>

namespace platform {
namespace http = boost::beast::http;
namespace {

std::string singleLine(std::string_view text) {
  std::string value(text);
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
  return value;
}

bool isSingleLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Copies only a line that must lose a CR or LF.
void insertLine(http::fields& fields, std::string_view name, std::string_view value) {
  if (isSingleLine(name) && isSingleLine(value)) fields.insert(name, value);
  else fields.insert(singleLine(name), singleLine(value));
}

} // namespace

std::string_view contentTypeOf(const ResponseInfo& response) {
  return response.contentType.empty() ? std::string_view(kDefaultContentType)
                                      : std::string_view(response.contentType);
}

bool hasHeader(const ResponseInfo& response, std::string_view name) {
  return std::any_of(response.headers.begin(), response.headers.end(),
                     [&](const auto& line) { return asciiEqualIgnoringCase(line.first, name); });
}

std::string setCookieText(const ResponseCookie& cookie) {
  std::string text = cookie.name + '=' + cookie.value;
  if (!cookie.path.empty()) text += "; Path=" + cookie.path;
  if (cookie.maxAgeSeconds >= 0) text += "; Max-Age=" + std::to_string(cookie.maxAgeSeconds);
  if (cookie.secure) text += "; Secure";
  if (cookie.httpOnly) text += "; HttpOnly";
  if (!cookie.sameSite.empty()) text += "; SameSite=" + cookie.sameSite;
  return text;
}

void addResponseFields(const ResponseInfo& response, http::fields& fields) {
  const std::string_view type = contentTypeOf(response);
  if (isSingleLine(type)) fields.set(http::field::content_type, type);
  else fields.set(http::field::content_type, singleLine(type));
  for (const auto& [name, value] : response.headers)
    if (!name.empty()) insertLine(fields, name, value);
  for (const ResponseCookie& cookie : response.cookies)
    fields.insert(http::field::set_cookie, singleLine(setCookieText(cookie)));
}

void addSecurityFields(http::fields& fields, bool secure) {
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("X-Frame-Options", "SAMEORIGIN");
  // Addresses carry parameters (incident numbers, names): other sites learn none of them.
  fields.set("Referrer-Policy", "same-origin");
  // Framing only: the pages carry inline scripts, so a script policy would break them.
  fields.set("Content-Security-Policy", "frame-ancestors 'self'");
  if (secure) fields.set(http::field::strict_transport_security, "max-age=31536000");
}

std::string encodeContentText(const ResponseInfo& response) {
  const std::string type = asciiLower(contentTypeOf(response));
  if (type.find("utf-8") != std::string::npos) return response.contentText;
  // Browsers read the label ISO-8859-1 as Windows-1252, so "€" and „“ can go
  // out as their single bytes.
  if (type.starts_with("text/html")) return utf8ToCp1252Html(response.contentText);
  return utf8ToCp1252(response.contentText);
}

} // namespace platform
