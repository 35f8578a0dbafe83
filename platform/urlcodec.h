#pragma once
// Decoding of what a browser puts into a URL or a form-encoded body, and the
// encoding of values the program puts into URLs itself.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Every byte except the unreserved characters (A-Z, a-z, 0-9, "-", ".", "_",
// "~") becomes %XX with capital hex digits, so the value stays one value in
// any part of a URL. The caller chooses the code page of the bytes.
std::string percentEncode(std::string_view bytes);

// %XX becomes the byte XX; a '%' not followed by two hex digits stays as it is.
// With plusAsBlank, '+' becomes a blank (query strings and form bodies).
std::string percentDecode(std::string_view text, bool plusAsBlank);

// Appends one "name=value" entry per '&'-separated parameter of a query string
// or form body. The decoded bytes are read as Windows-1252 characters, so a
// UTF-8 sequence arrives as its single-byte characters, the way the parameter
// readers expect it. A parameter without '=' gives "name=".
void appendFormParams(std::string_view encoded, std::vector<std::string>& params);

// The path of a request target as text: decoded bytes that are valid UTF-8 are
// taken as such, any other byte sequence is read as Windows-1252.
std::string decodeUrlPath(std::string_view path);

} // namespace platform
