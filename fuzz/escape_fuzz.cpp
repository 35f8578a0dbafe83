// A value in each form a pass can give it: page text, a stored field, raw
// text, and data inside an SQL statement.
#include "check.h"

#include "pages/valueforms.h"

namespace {

bool holdsany(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool holdscontrol(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) return true;
  }
  return false;
}

std::string withoutbreaks(std::string text) {
  for (auto at = text.find("<br>"); at != std::string::npos; at = text.find("<br>", at)) text.erase(at, 4);
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::bytes(data, size);

  fuzz::require(!holdsany(htmlescape(value), "<>\"'{}%"), "page text forms no markup and no tag");
  if (!holdscontrol(value))
    fuzz::require(typedvalue(htmlescape(value)) == value, "page text compares as it was typed");
  fuzz::require(!holdsany(withoutbreaks(fieldhtml(value)), "<>\"'{}%"), "a field adds only line breaks");

  const std::string raw = rawvalue(value);
  fuzz::require(!holdsany(raw, "{}%#<") && !holdscontrol(raw), "raw text hides the tag characters");
  if (!holdscontrol(value) && value.find('\xEE') == std::string_view::npos)
    fuzz::require(restorerawvalues(raw) == value, "raw text comes back as it was");

  // A refusal is the marker naming the value (which a value may also spell).
  const std::string text(value);
  const std::string refused = "{!wert}";
  const std::string inliteral = sqlvaluetext("wert", text, true);
  if (inliteral != refused) {
    // Put between the quotes of a literal, the value cannot end it.
    const std::string statement = "'" + inliteral + "'";
    fuzz::require(insqlliteral(statement, statement.size() - 1), "a value stays inside its literal");
    fuzz::require(statementend(statement) == std::string::npos, "a value cannot end the statement");
  }
  const std::string plain = sqlvaluetext("wert", text, false);
  if (plain != refused)
    fuzz::require(plain.find_first_not_of("-.0123456789") == std::string::npos, "outside literals only numbers");
  return 0;
}
