#include "pages/htmltext.h"

#include "pages/tagtext.h"

namespace {

constexpr auto npos = std::string_view::npos;

// Elements whose content runs as text up to their end tag.
constexpr std::string_view kTextElements[] = {"script", "style", "textarea", "title"};

bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ishtmlspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Behind the ">" of the tag that starts at pos; npos without one. A quote
// right after "=" opens an attribute value, which may hold ">".
std::size_t tagend(std::string_view page, std::size_t pos) {
  bool aftereq = false;
  for (++pos; pos < page.size(); ++pos) {
    const char c = page[pos];
    if (c == '>') return pos + 1;
    if (aftereq && (c == '"' || c == '\'')) {
      pos = page.find(c, pos + 1);
      if (pos == npos) return npos;
      aftereq = false;
    } else if (!ishtmlspace(c)) {
      aftereq = c == '=';
    }
  }
  return npos;
}

// The element of kTextElements that the start tag at pos opens; empty when
// it opens another.
std::string_view textelement(std::string_view page, std::size_t pos) {
  for (const std::string_view name : kTextElements) {
    const std::size_t after = pos + 1 + name.size();
    if (after < page.size() && findci(page.substr(pos + 1, name.size()), name) == 0 &&
        (ishtmlspace(page[after]) || page[after] == '/' || page[after] == '>'))
      return name;
  }
  return {};
}

// Where the markup that starts with the "<" at pos ends; pos itself when
// that "<" starts none and is text.
std::size_t markupend(std::string_view page, std::size_t pos) {
  const std::string_view rest = page.substr(pos);
  const auto behind = [&](std::string_view end, std::size_t from) {
    const auto at = page.find(end, from);
    return at == npos ? page.size() : at + end.size();
  };
  if (rest.starts_with("<!--")) return behind("-->", pos + 4);
  if (rest.starts_with("<!") || rest.starts_with("<?")) return behind(">", pos);
  const bool closing = rest.starts_with("</");
  const std::size_t name = pos + (closing ? 2 : 1);
  if (name >= page.size() || !isletter(page[name])) return pos;
  const std::size_t end = tagend(page, pos);
  if (end == npos) return page.size();
  const std::string_view element = closing ? std::string_view() : textelement(page, pos);
  if (element.empty()) return end;
  // The content up to the end tag belongs to the element; the end tag is
  // read as a tag of its own.
  const auto close = findci(page, "</" + std::string(element), end);
  return close == npos ? page.size() : close;
}

} // namespace

std::string rewritetext(std::string_view page, const std::function<std::string(std::string_view)>& rewrite) {
  std::string result;
  result.reserve(page.size());
  std::size_t text = 0;
  for (auto pos = page.find('<'); pos != npos;) {
    const std::size_t end = markupend(page, pos);
    if (end == pos) {
      pos = page.find('<', pos + 1);
      continue;
    }
    result += rewrite(page.substr(text, pos - text));
    result.append(page.substr(pos, end - pos));
    text = end;
    pos = page.find('<', end);
  }
  return result += rewrite(page.substr(text));
}
