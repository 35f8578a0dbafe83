// Dates, entity tags and byte ranges as conditional and partial requests
// carry them.
#include "platform/httpvalidators.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::RangeRequest::Kind;

TEST(Validators, WritesAndReadsHttpDates) {
  EXPECT_EQ(platform::httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(platform::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // A later date with no literal expectation is round-tripped to catch drift between writer and
  // parser.
  EXPECT_EQ(platform::parseHttpDate(platform::httpDate(1797000000)), 1797000000);
  EXPECT_EQ(platform::httpDate(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
  EXPECT_EQ(platform::parseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"), 1709251199);
  // Only the fixed form with a two-digit day and GMT parses. Legacy dash or asctime layouts, wrong
  // month names, impossible days and hour 24 give a false result.
  for (const char* broken : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                             "Sun, 06 Now 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                             "Sun, 6 Nov 1994 08:49:37 GMT", "Fri, 30 Feb 2024 00:00:00 GMT",
                             "Sun, 06 Nov 1994 24:00:00 GMT", "xxx"})
    EXPECT_FALSE(platform::parseHttpDate(broken)) << broken;
}

TEST(Validators, IfNoneMatchComparesWeakly) {
  const std::string etag = "\"a1-b2\"";
  // A W/ prefix still matches, any list member or * hits, and spaces around members are ignored.
  for (const char* hit : {"\"a1-b2\"", "W/\"a1-b2\"", "\"x\", \"a1-b2\"", "*", " \"zz\" ,W/\"a1-b2\" "})
    EXPECT_TRUE(platform::noneMatchHits(hit, etag)) << hit;
  // The quoted value must match exactly and with the same case, and an unquoted tag or an empty
  // member never hits.
  for (const char* miss : {"\"a1-b2-br\"", "\"a1\"", "a1-b2", ",", "\"A1-B2\""})
    EXPECT_FALSE(platform::noneMatchHits(miss, etag)) << miss;
}

TEST(Validators, IfRangeNeedsTheStrongTagOrTheExactDate) {
  const std::string etag = "\"a1-b2\"";
  // If-Range needs a strong tag equal to the current one or a date equal to the modification time
  // to the second.
  EXPECT_TRUE(platform::ifRangeHolds("\"a1-b2\"", etag, 784111777));
  EXPECT_FALSE(platform::ifRangeHolds("W/\"a1-b2\"", etag, 784111777));
  EXPECT_FALSE(platform::ifRangeHolds("\"other\"", etag, 784111777));
  EXPECT_TRUE(platform::ifRangeHolds("Sun, 06 Nov 1994 08:49:37 GMT", etag, 784111777));
  EXPECT_FALSE(platform::ifRangeHolds("Sun, 06 Nov 1994 08:49:38 GMT", etag, 784111777));
}

struct RangeCase {
  const char* header;
  Kind kind;
  std::uint64_t first, size;
};

TEST(Validators, ServesOneRangeOfBytes) {
  constexpr std::uint64_t kBody = 1000;
  // On a 1000-byte body, -100 takes bytes 900 to 999, an oversized suffix is clipped to the whole
  // body, and 990-2000 is clipped to 10 bytes. A start at or past the end, or a zero suffix, is
  // unsatisfiable. Malformed, reversed, multi-range or non-byte headers fall back to the whole
  // body.
  for (const RangeCase& c : {
           RangeCase{"bytes=0-99", Kind::Part, 0, 100},
           {"bytes=900-", Kind::Part, 900, 100},
           {"bytes=-100", Kind::Part, 900, 100},
           {"bytes=-5000", Kind::Part, 0, 1000},
           {"bytes=990-2000", Kind::Part, 990, 10},
           {"bytes=999-999", Kind::Part, 999, 1},
           {"bytes=1000-", Kind::Unsatisfiable, 0, 0},
           {"bytes=5000-6000", Kind::Unsatisfiable, 0, 0},
           {"bytes=-0", Kind::Unsatisfiable, 0, 0},
           {"bytes=0-1,5-6", Kind::Whole, 0, 0}, // several ranges: the whole body
           {"bytes=5-1", Kind::Whole, 0, 0},
           {"bytes=a-b", Kind::Whole, 0, 0},
           {"bytes=-", Kind::Whole, 0, 0},
           {"items=0-1", Kind::Whole, 0, 0},
           {"", Kind::Whole, 0, 0},
       }) {
    const platform::RangeRequest range = platform::parseRange(c.header, kBody);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // First and size only mean something for a Part result.
    if (c.kind != Kind::Part) continue;
    EXPECT_EQ(range.range.first, c.first) << c.header;
    EXPECT_EQ(range.range.size, c.size) << c.header;
  }
  // An empty body has no byte to serve even for an open range from 0.
  EXPECT_EQ(platform::parseRange("bytes=0-", 0).kind, Kind::Unsatisfiable);
  // The end printed is inclusive, so 100 bytes from 900 end at 999.
  EXPECT_EQ(platform::contentRange({900, 100}, kBody), "bytes 900-999/1000");
  EXPECT_EQ(platform::unsatisfiedRange(kBody), "bytes */1000");
}

} // namespace
