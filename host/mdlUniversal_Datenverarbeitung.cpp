/*
 * Text helpers: control characters spelled out, a field splitter, a case-blind comparison and
 * local time as text. GetUnDelimitedText masks blanks, splits on control characters and the
 * delimiter with quote grouping, and then unmasks each field, so only control characters and the
 * delimiter end an unquoted field.
 */
#include "host/mdlUniversal_Datenverarbeitung.h"

#include "platform/textcodec.h"

#include <array>
#include <ctime>
#include <stdexcept>

std::string ReplaceNonPrintableChars(const std::string& text, const std::vector<int>& codes,
                                     const std::vector<std::string>& replacements) {
  if (codes.size() != replacements.size())
    throw std::invalid_argument("Zeichenersetzung: Datenlängenfehler");
  std::string result = text;
  // Each pass works on the previous pass's output, so a replacement holding a later code is
  // replaced again: codes {65, 66} with replacements {"B", "x"} turn "A" into "x".
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char c = static_cast<char>(codes[i]);
    std::string next;
    next.reserve(result.size());
    for (const char ch : result) {
      if (ch == c) next += replacements[i];
      else next += ch;
    }
    result = std::move(next);
  }
  return result;
}

std::string ReplaceNonPrintableChars(const std::string& text) {
  static constexpr std::array<const char*, 32> kNames = {
      "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
      "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
      "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
      "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
  // One pass gives the same result as replacing code by code.
  std::string result;
  result.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // DEL (127) and bytes from 128 up pass through unchanged.
    if (b < 32) result += kNames[b];
    else result += ch;
  }
  return result;
}

namespace {

// NUL is no separator; codes 1 to 32 are, while bytes from 128 up are not, as the byte is compared
// unsigned.
bool isSeparatorChar(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

std::string unmaskBlanks(const std::string& field) {
  std::string restored;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash followed by anything other than "_" stays, and a "\_" already present in the
    // input also comes back as a blank.
    if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == '_') {
      restored += ' ';
      ++i;
    } else {
      restored += field[i];
    }
  }
  return restored;
}

// A quoted field from the opening quote at pos; a doubled quote stands for one.
std::string extractQuoted(const std::string& s, std::size_t& pos) {
  std::string field;
  // Starts just after the opening quote and leaves pos after the closing one; an unclosed quote
  // takes the rest of the text.
  for (++pos; pos < s.size(); ++pos) {
    if (s[pos] != '"') {
      field += s[pos];
    } else if (pos + 1 < s.size() && s[pos + 1] == '"') {
      field += '"';
      ++pos;
    } else {
      ++pos;
      break;
    }
  }
  return field;
}

} // namespace

std::vector<std::string> GetUnDelimitedText(const std::string& text, char delimiter) {
  // Blanks and control characters both end a field in the split below, so
  // blanks travel as "\_" through it and come back afterwards.
  std::string s;
  for (const char c : text) {
    if (c == ' ') s += "\\_";
    else s += c;
  }
  std::vector<std::string> fields;
  std::size_t pos = 0;
  auto skipSeparators = [&] {
    while (pos < s.size() && isSeparatorChar(s[pos])) ++pos;
  };
  // "a; b" with ';' becomes "a;\_b" and splits into "a" and " b": the blank survives at the start
  // of the field.
  skipSeparators();
  while (pos < s.size()) {
    if (s[pos] == '"') {
      fields.push_back(unmaskBlanks(extractQuoted(s, pos)));
    } else {
      const std::size_t begin = pos;
      while (pos < s.size() && !isSeparatorChar(s[pos]) && s[pos] != delimiter) ++pos;
      fields.push_back(unmaskBlanks(s.substr(begin, pos - begin)));
    }
    skipSeparators();
    if (pos < s.size() && s[pos] == delimiter) {
      // A delimiter at the very end adds an empty last field: "a;" gives {"a", ""}, and "a;;b"
      // gives {"a", "", "b"}.
      if (pos + 1 == s.size()) fields.emplace_back();
      ++pos;
      skipSeparators();
    }
  }
  return fields;
}

bool strcmpi(const std::string& a, const std::string& b) {
  return platform::asciiUpper(a) == platform::asciiUpper(b);
}

std::string localtimetext(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // The formatted text must fit in 63 characters plus the terminator.
  std::strftime(text, sizeof text, format, &local);
  return text;
}
