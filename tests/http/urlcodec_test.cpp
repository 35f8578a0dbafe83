/*
 * Tests the URL codec. Percent decoding turns plus into a space only on request. Form bodies
 * become name=value strings read as Windows-1252. Paths are read as UTF-8 when the bytes are valid
 * UTF-8 and as Windows-1252 otherwise. Cookie headers become trimmed pairs. Both append functions
 * add to the vector they are given, so several calls accumulate.
 */
#include "platform/httprequestinfo.h"
#include "platform/urlcodec.h"

#include <gtest/gtest.h>

namespace {

using platform::appendCookies;
using platform::appendFormParams;
using platform::decodeUrlPath;
using platform::percentDecode;
using Strings = std::vector<std::string>;

TEST(UrlCodecTest, PercentDecodingKeepsWhatIsNoEscape) {
  EXPECT_EQ(percentDecode("a%20b%4a%4A", false), "a bJJ");
  EXPECT_EQ(percentDecode("a+b", true), "a b");
  EXPECT_EQ(percentDecode("a+b", false), "a+b");
  // Malformed escapes pass through unchanged instead of failing: a non-hex pair, a lone percent
  // and a truncated escape.
  EXPECT_EQ(percentDecode("%zz 100% %4", true), "%zz 100% %4");
  // The result is compared with a one-character string because a string literal would end at the
  // NUL byte.
  EXPECT_EQ(percentDecode("%00", false), std::string(1, '\0'));
}

TEST(UrlCodecTest, FormParamsAreDecodedAsWindows1252) {
  const struct {
    const char* encoded;
    Strings params;
  } cases[] = {
      {"a=1&b=x+y", {"a=1", "b=x y"}},
      {"name=M%FCller", {"name=M\u00fcller"}},              // the byte 0xFC is ü
      {"name=M%C3%BCller", {"name=M\u00c3\u00bcller"}},     // UTF-8 bytes stay single characters
      {"%80+x=%80", {"\u20ac x=\u20ac"}},                   // names are decoded as well
      {"flag&x=", {"flag=", "x="}},
      {"a=b=c&text=a%26b%3Dc", {"a=b=c", "text=a&b=c"}},
      {"&&a=1&", {"a=1"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The seeded entry checks that appendFormParams appends without clearing the vector.
    Strings params{"before=1"};
    appendFormParams(c.encoded, params);
    Strings expected{"before=1"};
    expected.insert(expected.end(), c.params.begin(), c.params.end());
    EXPECT_EQ(params, expected) << c.encoded;
  }
}

TEST(UrlCodecTest, PathIsUtf8WhenValidOtherwiseWindows1252) {
  EXPECT_EQ(decodeUrlPath("/css/a%20b.css"), "/css/a b.css");
  EXPECT_EQ(decodeUrlPath("/%C3%BCbersicht.htm"), "/\u00fcbersicht.htm");
  EXPECT_EQ(decodeUrlPath("/%FCbersicht.htm"), "/\u00fcbersicht.htm");
  // Paths never treat plus as a space.
  EXPECT_EQ(decodeUrlPath("/a+b.png"), "/a+b.png");
}

TEST(UrlCodecTest, CookieHeadersSplitIntoPairs) {
  std::vector<std::pair<std::string, std::string>> cookies;
  appendCookies("session=ab12; theme = dunkel ;;flag; x=a=b", cookies);
  appendCookies("second=2", cookies);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"session", "ab12"}, {"theme", "dunkel"}, {"flag", ""}, {"x", "a=b"}, {"second", "2"}};
  EXPECT_EQ(cookies, expected);
}

} // namespace
