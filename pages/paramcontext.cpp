/*
 * Decides how request values may enter the SQL statements of templates. sqlstatementspans finds
 * the statement text of each {sql} block, of the {innersql} blocks in its row template, and of the
 * first {sqlnavigation} block. insqlliteral tells whether a place in a statement lies inside a
 * quoted literal. sqlparamtext admits a value according to that context or puts a refusal marker
 * in its place, which refusedparameter detects before a statement runs. htmlescape covers values
 * that become page text.
 */
#include "pages/paramcontext.h"

#include "pages/tagtext.h"

#include <algorithm>

namespace {

constexpr std::string_view kRefused = "{$!";

// The statement part of a block's inside (up to the first "|"), and the
// nested blocks of its row template.
void addblockinside(std::string_view page, std::size_t begin, std::size_t end,
                    std::vector<TextSpan>& spans) {
  // The bar is searched only before end, so a "|" after the block does not count. Statements of
  // nested blocks are added by recursion, so their own inner blocks count too.
  const auto bar = page.substr(0, end).find('|', begin);
  if (bar == std::string_view::npos) {
    spans.push_back({begin, end});
    return;
  }
  spans.push_back({begin, bar});
  const std::string_view rowtemplate = page.substr(0, end);
  constexpr std::string_view open = "{innersql}", close = "{/innersql}";
  for (auto pos = bar + 1; const BlockSpan inner = findblock(rowtemplate, open, close, pos, Pairing::Nested);) {
    addblockinside(page, inner.begin + open.size(), inner.end - close.size(), spans);
    pos = inner.end;
  }
}

// The inside of a block between its tags written in lower case, as the SQL
// pass reads it; a block whose tags are spelled otherwise runs no part of it.
std::optional<TextSpan> exactinside(std::string_view page, BlockSpan block, std::string_view open,
                                    std::string_view close) {
  const std::string_view text = page.substr(block.begin, block.end - block.begin);
  const auto opening = text.find(open);
  if (opening == std::string_view::npos) return std::nullopt;
  const auto closing = text.find(close, opening + open.size());
  if (closing == std::string_view::npos) return std::nullopt;
  return TextSpan{block.begin + opening + open.size(), block.begin + closing};
}

// Accepts an optional "-", then digits, with at most one "." that has digits on both sides. "12"
// and "-3.5" pass, while "", ".5", "5.", "+1" and "1e3" fail.
bool isplainnumber(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto point = value.find('.');
  if (point == std::string_view::npos) return digits(value);
  return digits(value.substr(0, point)) && digits(value.substr(point + 1));
}

} // namespace

std::vector<TextSpan> sqlstatementspans(std::string_view page) {
  std::vector<TextSpan> spans;
  for (std::size_t pos = 0; const BlockSpan block = findblock(page, "{sql}", "{/sql}", pos);) {
    if (const auto inside = exactinside(page, block, "{sql}", "{/sql}"))
      addblockinside(page, inside->begin, inside->end, spans);
    pos = block.end;
  }
  if (const BlockSpan navigation = findblock(page, "{sqlnavigation}", "{/sqlnavigation}")) {
    if (const auto inside = exactinside(page, navigation, "{sqlnavigation}", "{/sqlnavigation}"))
      spans.push_back(*inside);
  }
  return spans;
}

// Scans from the start up to offset, tracking quotes and comments, so a quote inside a comment or
// an identifier counts for nothing. Only a single-quoted literal returns true: it is true at the
// end of "a = 'x' and b = '", but false after "-- 'x".
bool insqlliteral(std::string_view statement, std::size_t offset) {
  enum class State { Code, Literal, Identifier, LineComment, BlockComment } state = State::Code;
  for (std::size_t i = 0; i < offset && i < statement.size(); ++i) {
    const char c = statement[i];
    const char next = i + 1 < statement.size() ? statement[i + 1] : '\0';
    switch (state) {
    case State::Code:
      if (c == '\'') state = State::Literal;
      else if (c == '"') state = State::Identifier;
      else if (c == '-' && next == '-') state = State::LineComment, ++i;
      else if (c == '/' && next == '*') state = State::BlockComment, ++i;
      break;
    case State::Literal:
    case State::Identifier: {
      const char quote = state == State::Literal ? '\'' : '"';
      if (c != quote) break;
      // So 'it''s' stays one literal.
      if (next == quote) ++i; // a doubled quote stays inside
      else state = State::Code;
      break;
    }
    case State::LineComment:
      if (c == '\n' || c == '\r') state = State::Code;
      break;
    case State::BlockComment:
      if (c == '*' && next == '/') state = State::Code, ++i;
      break;
    }
  }
  return state == State::Literal;
}

// Besides markup characters, braces and "%" are escaped, so an escaped value cannot later be read
// as a block or a column tag.
std::string htmlescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    case '{': out += "&#123;"; break;
    case '}': out += "&#125;"; break;
    case '%': out += "&#37;"; break;
    default: out += c;
    }
  }
  return out;
}

// Inside a literal, any value without braces passes with its quotes doubled, so "O'Brien" becomes
// "O''Brien". Outside one, only a plain number passes: "5 or 1=1" for name id becomes the marker
// "{$!id}", which refusedparameter later finds.
std::string sqlparamtext(const std::string& name, const std::string& value, bool inliteral) {
  // Braces would let the value close the block or plant tags for later passes.
  const bool admitted = inliteral ? value.find_first_of("{}") == std::string::npos : isplainnumber(value);
  if (!admitted) return std::string(kRefused) + name + "}";
  return inliteral ? replaceall(value, "'", "''") : value;
}

std::optional<std::string> refusedparameter(std::string_view statement) {
  const auto begin = statement.find(kRefused);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto nameBegin = begin + kRefused.size();
  const auto end = statement.find('}', nameBegin);
  // Only the first marker counts. Without a closing brace, the name runs to the end of the
  // statement.
  return std::string(statement.substr(nameBegin, end == std::string_view::npos ? end : end - nameBegin));
}
