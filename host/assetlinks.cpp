#include "host/assetlinks.h"

#include "platform/textcodec.h"

#include <cctype>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The element name at page[at] (just after "<"), lower case.
std::string elementName(std::string_view page, std::size_t at) {
  std::size_t end = at;
  while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end]))) ++end;
  return platform::asciiLower(page.substr(at, end - at));
}

bool isVersionable(std::string_view address) {
  return address.size() > 1 && address[0] == '/' && address[1] != '/' &&
         address.find_first_of("?#&\\") == std::string_view::npos;
}

// Copies one tag from page[at] ("<" already copied) up to and with its ">",
// appending the version to the value of the attribute named wanted.
std::size_t copyTag(std::string_view page, std::size_t at, std::string_view wanted, std::string& out,
                    const std::function<std::string(const std::string&)>& tagof) {
  std::size_t i = at;
  while (i < page.size() && page[i] != '>') {
    if (isSpace(page[i]) || page[i] == '/') {
      out += page[i++];
      continue;
    }
    const std::size_t nameStart = i;
    while (i < page.size() && !isSpace(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/') ++i;
    const std::string name = platform::asciiLower(page.substr(nameStart, i - nameStart));
    out.append(page.substr(nameStart, i - nameStart));
    std::size_t j = i;
    while (j < page.size() && isSpace(page[j])) ++j;
    if (j >= page.size() || page[j] != '=') continue; // an attribute without a value
    ++j;
    while (j < page.size() && isSpace(page[j])) ++j;
    out.append(page.substr(i, j - i));
    const char quote = j < page.size() && (page[j] == '"' || page[j] == '\'') ? page[j] : '\0';
    const std::size_t valueStart = quote ? j + 1 : j;
    std::size_t valueEnd = valueStart;
    while (valueEnd < page.size() &&
           (quote ? page[valueEnd] != quote : !isSpace(page[valueEnd]) && page[valueEnd] != '>'))
      ++valueEnd;
    const std::string_view value = page.substr(valueStart, valueEnd - valueStart);
    if (quote) out += quote;
    out.append(value);
    if (name == wanted && isVersionable(value))
      if (const std::string tag = tagof(std::string(value)); !tag.empty()) out += "?v=" + tag;
    i = valueEnd;
    if (quote && i < page.size()) out += page[i++];
  }
  if (i < page.size()) out += page[i++];
  return i;
}

// The end of what follows a tag that never holds tags: a comment, a script's code.
// end is lower case and begins with a character that has no case.
std::size_t skipText(std::string_view page, std::size_t at, std::string_view end) {
  for (std::size_t found = page.find(end[0], at); found != std::string_view::npos;
       found = page.find(end[0], found + 1))
    if (platform::asciiLower(page.substr(found, end.size())) == end) return found;
  return page.size();
}

} // namespace

std::string versionassetlinks(std::string_view page,
                              const std::function<std::string(const std::string& address)>& tagof) {
  std::string out;
  out.reserve(page.size() + 64);
  std::size_t i = 0;
  while (i < page.size()) {
    const std::size_t open = page.find('<', i);
    if (open == std::string_view::npos) break;
    out.append(page.substr(i, open + 1 - i));
    i = open + 1;
    if (page.substr(i, 3) == "!--") {
      const std::size_t end = skipText(page, i, "-->");
      out.append(page.substr(i, end - i));
      i = end;
      continue;
    }
    const std::string name = elementName(page, i);
    if (name != "link" && name != "script") continue;
    out.append(page.substr(i, name.size()));
    i = copyTag(page, i + name.size(), name == "link" ? "href" : "src", out, tagof);
    if (name == "script") {
      const std::size_t end = skipText(page, i, "</script");
      out.append(page.substr(i, end - i));
      i = end;
    }
  }
  out.append(page.substr(i));
  return out;
}
