// The passes of the template language that need no database: request values
// into the page, links by site, conditions, includes of a fixed text, formatting tags, the
// tag search under them, and the split of a page into text and markup. The
// input is the page, then after a NUL byte the query string of its request.
#include "check.h"

#include "pages/htmltext.h"
#include "pages/tagtext.h"
#include "pages/templatetext.h"
#include "platform/httptypes.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"

#include <algorithm>

namespace {

std::size_t braces(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')); }

// The tag search against the plain search in lowered texts.
void checkfindci(std::string_view text, std::string_view needle) {
  const std::string lowered = platform::asciiLower(text);
  const std::string loweredneedle = platform::asciiLower(needle);
  for (std::size_t from : {std::size_t{0}, text.size() / 2, text.size()})
    fuzz::require(findci(text, needle, from) == lowered.find(loweredneedle, from), "findci finds what find finds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [page, query] = fuzz::splitinput(fuzz::bytes(data, size));
  platform::RequestInfo request;
  platform::appendFormParams(query, request.params);

  const std::string filled = placeparams(page, request.paramText());
  // Without SQL blocks every value is page text, which brings no tag along.
  if (!containsci(page, "{sql") && !containsci(page, "{innersql}"))
    fuzz::require(braces(filled) <= braces(page), "a request value forms no tag");

  // A site block keeps a part of itself: the page never grows.
  const std::string sited = makeifsite(filled, [](const std::string& site) { return site.size() % 2 == 0; });
  fuzz::require(sited.size() <= filled.size(), "a site block keeps a part of itself");

  std::string included = makeif(makeiflage(sited));
  expandblocks(included, "{inc}", "{/inc}", [](const std::string&) { return std::string("<p>Kopf {if}\"1\"==\"1\"{then}ja{endif}</p>"); });
  replacenobr(included);
  replacetag("{SEITENTITEL}", query, included);

  gettagvalue(gettagfromtext(page, "{sql}", "{/sql}"), "{sql}", "{/sql}");
  fuzz::require(rewritetext(page, [](std::string_view text) { return std::string(text); }) == page,
                "the stretches of text and the markup between them make up the page");
  checkfindci(page, std::string_view(query).substr(0, 16));
  return 0;
}
