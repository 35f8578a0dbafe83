/*
 * Gives each local style sheet and script address of a page a version suffix. rewritetags hands
 * every tag's text, starting at its "<", to the lambda in versionassetlinks. Other elements come
 * back unchanged. A link or script tag is rebuilt by copyTag: spacing, quotes and case are copied
 * as they stand, and "?v=" plus the file's tag is appended only to href or src.
 */
#include "host/assetlinks.h"

#include "pages/htmltext.h"
#include "platform/textcodec.h"

#include <cctype>

namespace {

// The element name at page[at] (just after "<"), lower case.
std::string elementName(std::string_view page, std::size_t at) {
  // Only letters and digits count, so "<link/>" at 1 yields "link". Lower case lets "<LINK" match
  // too.
  std::size_t end = at;
  while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end]))) ++end;
  return platform::asciiLower(page.substr(at, end - at));
}

// "/a.css" passes. "/" alone, "//host/a.js" and "/a.css?x=1" fail: an address that already has a
// query or fragment is left alone.
bool isVersionable(std::string_view address) {
  return address.size() > 1 && address[0] == '/' && address[1] != '/' &&
         address.find_first_of("?#&\\") == std::string_view::npos;
}

// Copies the rest of a tag from page[at] (just behind its name) up to and
// with its ">", appending the version to the value of the attribute named
// wanted.
void copyTag(std::string_view page, std::size_t at, std::string_view wanted, std::string& out,
             const std::function<std::string(const std::string&)>& tagof) {
  std::size_t i = at;
  // Walks attribute by attribute until ">". Blanks and "/" are copied through one at a time.
  while (i < page.size() && page[i] != '>') {
    if (ishtmlspace(page[i]) || page[i] == '/') {
      out += page[i++];
      continue;
    }
    const std::size_t nameStart = i;
    while (i < page.size() && !ishtmlspace(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/') ++i;
    const std::string name = platform::asciiLower(page.substr(nameStart, i - nameStart));
    out.append(page.substr(nameStart, i - nameStart));
    std::size_t j = i;
    while (j < page.size() && ishtmlspace(page[j])) ++j;
    // The name is already copied, and the blanks after it are copied by the next round.
    if (j >= page.size() || page[j] != '=') continue; // an attribute without a value
    ++j;
    while (j < page.size() && ishtmlspace(page[j])) ++j;
    // Keeps the original blanks around "=".
    out.append(page.substr(i, j - i));
    // A quoted value ends at its matching quote; an unquoted one ends at a blank or ">".
    const char quote = j < page.size() && (page[j] == '"' || page[j] == '\'') ? page[j] : '\0';
    const std::size_t valueStart = quote ? j + 1 : j;
    std::size_t valueEnd = valueStart;
    while (valueEnd < page.size() &&
           (quote ? page[valueEnd] != quote : !ishtmlspace(page[valueEnd]) && page[valueEnd] != '>'))
      ++valueEnd;
    const std::string_view value = page.substr(valueStart, valueEnd - valueStart);
    if (quote) out += quote;
    out.append(value);
    // href="/s.css" with tagof giving "ab12" becomes href="/s.css?v=ab12". An empty tag adds
    // nothing.
    if (name == wanted && isVersionable(value))
      if (const std::string tag = tagof(std::string(value)); !tag.empty()) out += "?v=" + tag;
    i = valueEnd;
    // Copies the closing quote, which is absent if the page ends first.
    if (quote && i < page.size()) out += page[i++];
  }
  // The ">" is absent when the tag is unterminated.
  if (i < page.size()) out += page[i];
}

} // namespace

std::string versionassetlinks(std::string_view page,
                              const std::function<std::string(const std::string& address)>& tagof) {
  return rewritetags(page, [&](std::string_view tag) {
    const std::string name = elementName(tag, 1);
    if (name != "link" && name != "script") return std::string(tag);
    // Keeps "<" and the name in its original case.
    std::string out(tag.substr(0, 1 + name.size()));
    copyTag(tag, 1 + name.size(), name == "link" ? "href" : "src", out, tagof);
    return out;
  });
}
