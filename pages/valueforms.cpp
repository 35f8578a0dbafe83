#include "pages/valueforms.h"

#include "pages/tagtext.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <iterator>

namespace {

// Stands for a refused value in a statement; no pass but the SQL pass reads it.
constexpr std::string_view kRefused = "{!";

void addnestedblocks(std::string_view text, std::size_t from, std::vector<TextSpan>& spans);

// Reads SQL text from its start and tells what a position lies in.
class SqlScanner {
public:
  enum class State { Code, Literal, Identifier, LineComment, BlockComment };

  explicit SqlScanner(std::string_view sql) : sql_(sql) {}

  // The state at offset; offsets must not decrease from call to call.
  State runto(std::size_t offset) {
    for (; pos_ < offset && pos_ < sql_.size(); ++pos_) {
      const char c = sql_[pos_];
      const char next = pos_ + 1 < sql_.size() ? sql_[pos_ + 1] : '\0';
      switch (state_) {
      case State::Code:
        if (c == '\'') state_ = State::Literal;
        else if (c == '"') state_ = State::Identifier;
        else if (c == '-' && next == '-') state_ = State::LineComment, ++pos_;
        else if (c == '/' && next == '*') state_ = State::BlockComment, ++pos_;
        break;
      case State::Literal:
      case State::Identifier: {
        const char quote = state_ == State::Literal ? '\'' : '"';
        if (c != quote) break;
        if (next == quote) ++pos_; // a doubled quote stays inside
        else state_ = State::Code;
        break;
      }
      case State::LineComment:
        if (c == '\n' || c == '\r') state_ = State::Code;
        break;
      case State::BlockComment:
        if (c == '*' && next == '/') state_ = State::Code, ++pos_;
        break;
      }
    }
    return state_;
  }

private:
  std::string_view sql_;
  std::size_t pos_ = 0;
  State state_ = State::Code;
};

// The statement part of a block's inside, and the nested blocks of its row
// template.
void addblockinside(std::string_view page, std::size_t begin, std::size_t end,
                    std::vector<TextSpan>& spans) {
  const auto bar = statementend(page.substr(begin, end - begin));
  if (bar == std::string_view::npos) {
    spans.push_back({begin, end});
    return;
  }
  spans.push_back({begin, begin + bar});
  addnestedblocks(page.substr(0, end), begin + bar + 1, spans);
}

void addnestedblocks(std::string_view text, std::size_t from, std::vector<TextSpan>& spans) {
  constexpr std::string_view open = "{innersql}", close = "{/innersql}";
  for (auto pos = from; const BlockSpan inner = findblock(text, open, close, pos, Pairing::Nested);) {
    addblockinside(text, inner.begin + open.size(), inner.end - close.size(), spans);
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

// A tag that opens or closes an SQL block would end the statement early.
bool holdsblocktag(std::string_view value) {
  for (std::string_view tag : {"{sql}", "{/sql}", "{innersql}", "{/innersql}", "{sqlnavigation}", "{/sqlnavigation}"})
    if (findci(value, tag) != std::string_view::npos) return true;
  return false;
}

bool isplainnumber(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto point = value.find('.');
  if (point == std::string_view::npos) return digits(value);
  return digits(value.substr(0, point)) && digits(value.substr(point + 1));
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// What rawvalue spells as U+E000 + the character's code.
constexpr std::string_view kRawSpelled = "{}%#<";

std::string privatespelling(char c) {
  const unsigned code = 0xE000u + static_cast<unsigned char>(c);
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

bool iscontrol(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
}

// The references htmlescape writes: markup and quote characters, and the
// characters that make the template language's tags.
struct Reference {
  char character;
  std::string_view text;
};
constexpr Reference kReferences[] = {{'&', "&amp;"},  {'<', "&lt;"},    {'>', "&gt;"},    {'"', "&quot;"},
                                     {'\'', "&#39;"}, {'{', "&#123;"}, {'}', "&#125;"}, {'%', "&#37;"}};

// "<br>", "<br/>" and "<br />" in any case, as escaped by htmlescape.
std::size_t escapedbreaklength(std::string_view text, std::size_t pos) {
  for (std::string_view form : {"&lt;br&gt;", "&lt;br/&gt;", "&lt;br /&gt;"})
    if (findci(text.substr(pos, form.size()), form) == 0) return form.size();
  return 0;
}

// A browser sends a character that its page's code page lacks as a decimal
// character reference ("&#128658;"); kept as it is, the page shows that
// character again. Only characters beyond Windows-1252 pass, so no markup,
// quote or tag character can form from one. Returns the reference's length
// at pos, or 0.
std::size_t browserreferencelength(std::string_view text, std::size_t pos) {
  constexpr std::size_t kMaxDigits = 7; // U+10FFFF is 1114111
  if (!text.substr(pos).starts_with("&#")) return 0;
  std::size_t end = pos + 2;
  char32_t code = 0;
  while (end < text.size() && end - pos - 2 < kMaxDigits && text[end] >= '0' && text[end] <= '9')
    code = code * 10 + static_cast<char32_t>(text[end++] - '0');
  if (end == pos + 2 || end >= text.size() || text[end] != ';') return 0;
  const bool scalar = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  return scalar && code > 0xFF && !platform::inCp1252(code) ? end + 1 - pos : 0;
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

std::vector<TextSpan> innerstatementspans(std::string_view rowtemplate) {
  std::vector<TextSpan> spans;
  addnestedblocks(rowtemplate, 0, spans);
  return spans;
}

bool insqlliteral(std::string_view statement, std::size_t offset) {
  return SqlScanner(statement).runto(offset) == SqlScanner::State::Literal;
}

std::size_t statementend(std::string_view inside) {
  SqlScanner scanner(inside);
  for (std::size_t pos = inside.find('|'); pos != std::string_view::npos; pos = inside.find('|', pos + 1))
    if (scanner.runto(pos) == SqlScanner::State::Code) return pos;
  return std::string_view::npos;
}

std::string htmlescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size(); ++pos) {
    const char c = value[pos];
    if (iscontrol(c)) {
      out += kReplacement;
      continue;
    }
    if (const std::size_t length = browserreferencelength(value, pos)) {
      out += value.substr(pos, length);
      pos += length - 1;
      continue;
    }
    const auto reference = std::find_if(std::begin(kReferences), std::end(kReferences),
                                        [c](const Reference& r) { return r.character == c; });
    if (reference == std::end(kReferences)) out += c;
    else out += reference->text;
  }
  return out;
}

std::string typedvalue(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (std::size_t pos = 0; pos < shown.size();) {
    const auto reference = std::find_if(std::begin(kReferences), std::end(kReferences),
                                        [&](const Reference& r) { return shown.substr(pos).starts_with(r.text); });
    if (reference == std::end(kReferences)) {
      out += shown[pos++];
    } else {
      out += reference->character;
      pos += reference->text.size();
    }
  }
  return out;
}

std::string fieldhtml(std::string_view value) {
  const std::string escaped = htmlescape(value);
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size();) {
    if (escaped[i] == '\r') {
      out += "<br>";
      ++i;
    } else if (const std::size_t length = escaped[i] == '&' ? escapedbreaklength(escaped, i) : 0) {
      out += "<br>";
      i += length;
    } else {
      out += escaped[i++];
    }
  }
  return out;
}

std::string rawvalue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (iscontrol(c)) out += kReplacement;
    else if (kRawSpelled.find(c) != std::string_view::npos) out += privatespelling(c);
    else out += c;
  }
  return out;
}

std::string restorerawvalues(std::string_view answer) {
  std::string out;
  out.reserve(answer.size());
  for (std::size_t i = 0; i < answer.size();) {
    // U+E000 + c is EE 80|81 xx in UTF-8; only the characters rawvalue
    // spells are turned back.
    if (static_cast<unsigned char>(answer[i]) == 0xEE && i + 2 < answer.size()) {
      const auto second = static_cast<unsigned char>(answer[i + 1]);
      const auto third = static_cast<unsigned char>(answer[i + 2]);
      const char c = static_cast<char>(((second & 0x03) << 6) | (third & 0x3F));
      if ((second & 0xFE) == 0x80 && kRawSpelled.find(c) != std::string_view::npos) {
        out += c;
        i += 3;
        continue;
      }
    }
    out += answer[i++];
  }
  return out;
}

std::string showvalue(std::string_view value, ValueForm form) {
  switch (form) {
  case ValueForm::Text: return htmlescape(value);
  case ValueForm::Field: return fieldhtml(value);
  case ValueForm::Raw: return rawvalue(value);
  }
  return htmlescape(value);
}

std::string sqlvaluetext(const std::string& name, const std::string& value, bool inliteral) {
  // An empty value places nothing, so "WHERE 1=1 {FILTER}" runs without a filter.
  if (!inliteral && value.empty()) return {};
  const bool admitted = inliteral ? !holdsblocktag(value) : isplainnumber(value);
  if (!admitted) return std::string(kRefused) + name + "}";
  return inliteral ? replaceall(value, "'", "''") : value;
}

std::optional<std::string> refusedparameter(std::string_view statement) {
  const auto begin = statement.find(kRefused);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto nameBegin = begin + kRefused.size();
  const auto end = statement.find('}', nameBegin);
  return std::string(statement.substr(nameBegin, end == std::string_view::npos ? end : end - nameBegin));
}

std::string ValuePlacer::place(std::size_t pos, const std::string& name, const std::string& value,
                               ValueForm form) const {
  const auto statement = std::find_if(statements_.begin(), statements_.end(),
                                      [&](const TextSpan& span) { return span.contains(pos); });
  if (statement == statements_.end()) return showvalue(value, form);
  const std::string_view sql = text_.substr(statement->begin);
  return sqlvaluetext(name, value, insqlliteral(sql, pos - statement->begin));
}
