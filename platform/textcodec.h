#pragma once
// Conversions between the program's internal UTF-8 and the single-byte code
// pages spoken at its edges (templates, database, HTTP answers, log file).
#include <string>
#include <string_view>

namespace platform {

std::string cp1252ToUtf8(std::string_view bytes);
std::string latin1ToUtf8(std::string_view bytes);

// Whether Windows-1252 has a byte for the character.
bool inCp1252(char32_t codePoint);

// Characters the code page cannot represent become `replacement`.
std::string utf8ToCp1252(std::string_view utf8, char replacement = '?');
// For HTML: characters outside Windows-1252 become numeric character
// references ("&#128658;"), which a browser shows as the character.
std::string utf8ToCp1252Html(std::string_view utf8);
// For ISO-8859-1 columns, which refuse the rest of Windows-1252: its
// typographic characters take their closest ISO-8859-1 form ("€" "EUR",
// "–" "-", "„" a double quote, "’" an apostrophe, "…" "..."); any other
// character outside becomes `replacement`.
std::string utf8ToLatin1Folded(std::string_view utf8, char replacement = '?');

// Decodes UTF-8; every invalid sequence becomes U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
// Private-use characters (U+E000 to U+F8FF) become numeric character
// references ("&#57404;"): the program uses some of them as markers of its
// own while it builds a page, so text from outside must never carry them.
std::string referencePrivateUse(std::string_view utf8);

// ASCII-only case mapping: keeps byte offsets of UTF-8 text intact.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
// Equal but for the case of ASCII letters.
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b);

// Decodes the bytes of a text file to UTF-8: a byte-order mark (UTF-8 or
// UTF-16) decides; without one the bytes are Windows-1252.
std::string decodeTextFile(std::string_view bytes);

} // namespace platform
