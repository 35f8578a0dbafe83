/*
 * Converts text between the program's UTF-8 and Windows-1252, ISO-8859-1 and UTF-16. Decoding maps
 * each byte to a code point, using kCp1252High for 0x80..0x9F, and writes it with appendUtf8.
 * Encoding goes through fromUtf8, which copies ASCII bytes and hands every other code point from
 * nextCodePoint to a lambda for the target. That lambda looks the character up with cp1252Byte.
 * kInvalid is the one value shared by the decoder and all the lambdas, and it marks input that is
 * not UTF-8. decodeTextFile picks one of these decoders from a leading byte-order mark.
 */
#include "platform/textcodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five undefined bytes, which map to the
// C1 control of the same value as Windows itself does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The closest ISO-8859-1 form of each of those characters, in the same order;
// the undefined bytes keep their C1 control, which ISO-8859-1 has too.
constexpr std::array<std::string_view, 32> kLatin1Fallback = {
    "EUR", "\x81", "'", "f", "\"", "...", "+", "++", "^", "o/oo", "S",
    "<", "OE", "\x8D", "Z", "\x8F", "\x90", "'", "'", "\"", "\"", "\xB7",
    "-", "-", "~", "(TM)", "s", ">", "oe", "\x9D", "z", "Y"};

// Picks the shortest UTF-8 form from the size of cp. For example, U+00E9 is below 0x800, so it
// becomes two bytes: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lies above 0x10FFFF, so no decoded code point can equal it. Callers compare against it and never
// encode it directly.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at pos and advances; kInvalid (advancing one byte)
// for a malformed, overlong or surrogate sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
  // Needs pos < s.size(); every caller loops while that holds.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The lead byte's high bits give the sequence length. A continuation byte (10xxxxxx) or a byte
  // from 0xF8 up standing first falls to the else branch.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
  else { ++pos; return kInvalid; }
  // A sequence cut off by the end of the input counts as malformed.
  if (pos + len > s.size()) { ++pos; return kInvalid; }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    // On any failure only one byte is consumed, so the bytes that follow are tried again as the
    // start of the next character: "\xC3A" yields kInvalid, then 'A'.
    if ((b & 0xC0) != 0x80) { ++pos; return kInvalid; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // kMin[len] is the smallest code point that needs len bytes. C0 80 decodes to 0, which is below
  // kMin[2] = 0x80, so it is rejected as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kInvalid;
  }
  pos += len;
  return cp;
}

// The Windows-1252 byte of a character; nullopt when it has none.
std::optional<unsigned char> cp1252Byte(char32_t cp) {
  // ASCII and 0xA0..0xFF have the same value in Windows-1252 and Unicode.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    // The five zero slots stand for their own C1 control, the same as cp1252ToUtf8 decodes them,
    // so those bytes survive a round trip. This is a linear scan over 32 entries.
    const char32_t mapped = kCp1252High[i] ? kCp1252High[i] : 0x80 + i;
    if (mapped == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// Encodes every character outside ASCII with append(out, code point);
// invalid sequences arrive as kInvalid.
template <typename Append>
std::string fromUtf8(std::string_view utf8, Append append) {
  // Each non-ASCII character takes at least two UTF-8 bytes, and most targets write one byte for
  // it, so the input size usually suffices.
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    // Because of this fast path, the append lambdas only ever see non-ASCII code points or
    // kInvalid.
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      out += utf8[pos++];
      continue;
    }
    // nextCodePoint always advances pos, so the loop ends; a malformed byte gives exactly one
    // kInvalid.
    append(out, nextCodePoint(utf8, pos));
  }
  return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // A trailing odd byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](std::size_t at) -> char32_t {
      const auto a = static_cast<unsigned char>(bytes[at]);
      const auto b = static_cast<unsigned char>(bytes[at + 1]);
      // Little-endian 0x41 0x00 gives 0x0041; big-endian reads the same two bytes as 0x4100.
      return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    char32_t cp = unit(i);
    // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x10000 +
    // (0x3D<<10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

} // namespace

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // The extra eighth is headroom for bytes that grow to two or three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x80..0x9F go through the table, and a zero entry falls back to the byte value itself.
    // From 0xA0 up, the byte is its own code point.
    if (b < 0x80) out += c;
    else if (b < 0xA0) appendUtf8(out, kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b);
    else appendUtf8(out, b);
  }
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  // In ISO-8859-1 every byte equals its code point, so no table is needed.
  for (const char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

bool inCp1252(char32_t cp) { return cp1252Byte(cp).has_value(); }

// kInvalid has no Windows-1252 byte either, so malformed input also becomes replacement.
std::string utf8ToCp1252(std::string_view utf8, char replacement) {
  return fromUtf8(utf8, [replacement](std::string& out, char32_t cp) {
    out += static_cast<char>(cp1252Byte(cp).value_or(replacement));
  });
}

// Malformed input becomes '?' because kInvalid is no character to reference. U+1F600 becomes
// "&#128512;".
std::string utf8ToCp1252Html(std::string_view utf8) {
  return fromUtf8(utf8, [](std::string& out, char32_t cp) {
    if (const auto byte = cp1252Byte(cp)) out += static_cast<char>(*byte);
    else if (cp == kInvalid) out += '?';
    else out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ';';
  });
}

// A character in 0x80..0x9F is replaced by the string at the same index of kLatin1Fallback. Both
// malformed input and characters outside Windows-1252 become replacement.
std::string utf8ToLatin1Folded(std::string_view utf8, char replacement) {
  return fromUtf8(utf8, [replacement](std::string& out, char32_t cp) {
    const auto byte = cp1252Byte(cp);
    if (!byte) out += replacement;
    else if (*byte >= 0x80 && *byte < 0xA0) out += kLatin1Fallback[*byte - 0x80];
    else out += static_cast<char>(*byte);
  });
}

// Valid sequences are copied byte for byte from the input. Each malformed byte becomes the three
// bytes of U+FFFD: "\xFFA" gives U+FFFD then 'A'.
std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const char32_t cp = nextCodePoint(bytes, pos);
    if (cp == kInvalid) appendUtf8(out, 0xFFFD);
    else out.append(bytes.substr(start, pos - start));
  }
  return out;
}

// Only the private-use range of the first plane is referenced. Malformed bytes become U+FFFD, so
// the result is valid UTF-8.
std::string referencePrivateUse(std::string_view utf8) {
  return fromUtf8(utf8, [](std::string& out, char32_t cp) {
    if (cp >= 0xE000 && cp <= 0xF8FF) out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ';';
    else appendUtf8(out, cp == kInvalid ? 0xFFFD : cp);
  });
}

// Empty input counts as valid.
bool isValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();)
    if (nextCodePoint(bytes, pos) == kInvalid) return false;
  return true;
}

// Bytes from 0x80 up are never changed, so UTF-8 sequences stay intact.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has.
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The mark is dropped before decoding. UTF-8 is sanitized and not trusted, and empty input falls
// through to Windows-1252, which returns it empty.
std::string decodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitizeUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
  return cp1252ToUtf8(bytes);
}

} // namespace platform
