#include "pages/htmltext.h"

#include "pages/tagtext.h"

namespace {

constexpr auto npos = std::string_view::npos;

// Elements whose content runs as text up to their end tag.
constexpr std::string_view kTextElements[] = {"script", "style", "textarea", "title"};

bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

// What a page is read as, piece by piece.
enum class Piece { Text, Tag, Other };

// The markup that starts with the "<" at pos: a tag up to tagEnd (a tag
// without its ">" up to the end of the page), or something else (a comment,
// a declaration), and up to end what belongs to it (a text element's
// content). tagEnd is pos when
// that "<" starts no markup and is text.
struct Markup {
  Piece kind = Piece::Other;
  std::size_t tagEnd = 0;
  std::size_t end = 0;
};

Markup markupat(std::string_view page, std::size_t pos) {
  const std::string_view rest = page.substr(pos);
  const auto other = [&](std::string_view end, std::size_t from) {
    const auto at = page.find(end, from);
    const std::size_t behind = at == npos ? page.size() : at + end.size();
    return Markup{Piece::Other, behind, behind};
  };
  if (rest.starts_with("<!--")) return other("-->", pos + 4);
  if (rest.starts_with("<!") || rest.starts_with("<?")) return other(">", pos);
  const bool closing = rest.starts_with("</");
  const std::size_t name = pos + (closing ? 2 : 1);
  if (name >= page.size() || !isletter(page[name])) return {Piece::Text, pos, pos};
  const std::size_t end = tagend(page, pos);
  if (end == npos) return {Piece::Tag, page.size(), page.size()}; // cut short: the rest is this tag
  const std::string_view element = closing ? std::string_view() : textelement(page, pos);
  if (element.empty()) return {Piece::Tag, end, end};
  // The content up to the end tag belongs to the element; the end tag is
  // read as a tag of its own.
  const auto close = findci(page, "</" + std::string(element), end);
  return {Piece::Tag, end, close == npos ? page.size() : close};
}

// The page from start to end, each piece as what keep makes of it.
std::string rebuild(std::string_view page, const std::function<std::string(std::string_view, Piece)>& keep) {
  std::string result;
  result.reserve(page.size());
  std::size_t text = 0;
  for (auto pos = page.find('<'); pos != npos;) {
    const Markup markup = markupat(page, pos);
    if (markup.tagEnd == pos) {
      pos = page.find('<', pos + 1);
      continue;
    }
    result += keep(page.substr(text, pos - text), Piece::Text);
    result += keep(page.substr(pos, markup.tagEnd - pos), markup.kind);
    result.append(page.substr(markup.tagEnd, markup.end - markup.tagEnd));
    text = markup.end;
    pos = page.find('<', text);
  }
  return result += keep(page.substr(text), Piece::Text);
}

} // namespace

bool ishtmlspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string rewritetext(std::string_view page, const std::function<std::string(std::string_view)>& rewrite) {
  return rebuild(page, [&](std::string_view piece, Piece kind) {
    return kind == Piece::Text ? rewrite(piece) : std::string(piece);
  });
}

std::string rewritetags(std::string_view page, const std::function<std::string(std::string_view)>& rewrite) {
  return rebuild(page, [&](std::string_view piece, Piece kind) {
    return kind == Piece::Tag ? rewrite(piece) : std::string(piece);
  });
}
