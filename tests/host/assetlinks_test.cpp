// The versions a complete page gets behind the addresses of its style sheets
// and scripts, and every link it leaves alone.
#include "host/assetlinks.h"

#include <gtest/gtest.h>

namespace {

// Files the pass may know, by address.
std::string tagof(const std::string& address) {
  // tagof stands in for the lookup the pass is given. An address it knows yields a nonempty tag,
  // which the cases expect appended as "?v=" plus that tag. Any other address yields an empty
  // string, and its link stays as it is. The percent-encoded name is matched exactly as written in
  // the page, without decoding.
  if (address == "/css/style.css" || address == "/js/elw.js" || address == "/metro/metro.css" ||
      address == "/css/mein%20stil.css")
    return "0123456789ab";
  return {};
}

// A null expected means the page must come back byte for byte unchanged.
struct LinkCase {
  const char* page;
  const char* expected;
};

TEST(AssetLinks, VersionsLocalStyleSheetsAndScriptsOnly) {
  // The versioned cases vary quoting, tag and attribute case, spaces around "=" and line breaks
  // between attributes. Only the href or src value changes; another attribute holding a known
  // address, such as data-x, does not.
  for (const LinkCase& c : {
           LinkCase{R"(<link rel="stylesheet" href="/css/style.css">)",
                    R"(<link rel="stylesheet" href="/css/style.css?v=0123456789ab">)"},
           {R"(<script src="/js/elw.js"></script>)", R"(<script src="/js/elw.js?v=0123456789ab"></script>)"},
           {R"(<LINK HREF='/metro/metro.css' rel=stylesheet>)",
            R"(<LINK HREF='/metro/metro.css?v=0123456789ab' rel=stylesheet>)"},
           {R"(<link rel=stylesheet href=/css/style.css>)", R"(<link rel=stylesheet href=/css/style.css?v=0123456789ab>)"},
           {R"(<link href = "/css/style.css" />)", R"(<link href = "/css/style.css?v=0123456789ab" />)"},
           {R"(<link href="/css/mein%20stil.css">)", R"(<link href="/css/mein%20stil.css?v=0123456789ab">)"},
           {"<link\nrel=\"stylesheet\"\nhref=\"/css/style.css\">", "<link\nrel=\"stylesheet\"\nhref=\"/css/style.css?v=0123456789ab\">"},
           {R"(<script defer src="/js/elw.js" data-x="/css/style.css"></script>)",
            R"(<script defer src="/js/elw.js?v=0123456789ab" data-x="/css/style.css"></script>)"},
           // Left alone: foreign, absolute, relative, queried, unknown, other
           // attributes and elements, comments and code.
           {R"(<link href="https://cdn.example.org/css/style.css">)", nullptr},
           {R"(<link href="//cdn.example.org/css/style.css">)", nullptr},
           {R"(<link href="css/style.css">)", nullptr},
           {R"(<link href="/css/style.css?v=1">)", nullptr},
           {R"(<link href="/css/style.css#x">)", nullptr},
           {R"(<link href="/css/fehlt.css">)", nullptr},
           {R"(<link data-href="/css/style.css">)", nullptr},
           {R"(<script data-src="/js/elw.js"></script>)", nullptr},
           {R"(<a href="/css/style.css">Stil</a><img src="/js/elw.js">)", nullptr},
           {R"(<linkx href="/css/style.css">)", nullptr},
           {R"(<!-- <link href="/css/style.css"> -->)", nullptr},
           {R"(<script>var s = '<link href="/css/style.css">';</script>)", nullptr},
           {R"(<link href="/css/style.css)", R"(<link href="/css/style.css?v=0123456789ab)"}, // cut off
           {"<p>1 < 2</p><", nullptr},
       }) {
    // The page is streamed as the failure message, so a failing case names its input.
    EXPECT_EQ(versionassetlinks(c.page, tagof), c.expected ? c.expected : c.page) << c.page;
  }
}

// The pass must not read markup inside script code. A "<" in a comparison and a script tag inside
// a string literal stay untouched, while the links before and after that script are versioned.
// Non-ASCII body bytes pass through.
TEST(AssetLinks, VersionsEveryLinkOfAPage) {
  const std::string page = "<head><link href=\"/css/style.css\"><script src=\"/js/elw.js\"></script>"
                           "<script>if (a < b) x('<script src=\"/js/elw.js\">');</script>"
                           "<link href=\"/metro/metro.css\"></head><body>ä</body>";
  EXPECT_EQ(versionassetlinks(page, tagof),
            "<head><link href=\"/css/style.css?v=0123456789ab\"><script src=\"/js/elw.js?v=0123456789ab\"></script>"
            "<script>if (a < b) x('<script src=\"/js/elw.js\">');</script>"
            "<link href=\"/metro/metro.css?v=0123456789ab\"></head><body>ä</body>");
}

} // namespace
