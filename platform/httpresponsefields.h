#pragma once
// What a ResponseInfo says about the answer's head and text, in HTTP terms.
#include "platform/httptypes.h"

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>

namespace platform {

// The handler's content type, else the default one.
std::string_view contentTypeOf(const ResponseInfo& response);

// Whether the handler set a header line of that name (in any case).
bool hasHeader(const ResponseInfo& response, std::string_view name);

// The value of a Set-Cookie header line.
std::string setCookieText(const ResponseCookie& cookie);

// Content-Type (the default type when the handler set none), the handler's
// extra header lines and one Set-Cookie line per cookie. CR and LF are dropped from
// every value, so a name a client once uploaded cannot add header lines.
void addResponseFields(const ResponseInfo& response, boost::beast::http::fields& fields);

// The headers every answer carries: no content sniffing, no framing by other
// sites, and under TLS the browser's promise to come back over HTTPS only.
void addSecurityFields(boost::beast::http::fields& fields, bool secure);

// The content text in the charset the content type names: UTF-8 as it is,
// anything else as Windows-1252 (what browsers read for ISO-8859-1), where
// HTML writes the characters beyond it as numeric character references and
// other text as "?".
std::string encodeContentText(const ResponseInfo& response);

} // namespace platform
