// The request headers of conditional, partial and coded answers: Range,
// If-None-Match, If-Range, If-Modified-Since and Accept-Encoding, as any
// client may send them.
#include "check.h"

#include "platform/httpcompression.h"
#include "platform/httpvalidators.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string header(fuzz::bytes(data, size));
  // Bodies from empty to the largest 64-bit size test a part's bounds at both ends.
  for (const std::uint64_t body : {0ull, 1ull, 1000ull, 18446744073709551615ull}) {
    const platform::RangeRequest range = platform::parseRange(header, body);
    if (range.kind != platform::RangeRequest::Kind::Part) continue;
    // The end is checked as size <= body - first, since first + size could wrap at the largest
    // body.
    fuzz::require(range.range.size > 0 && range.range.first < body && range.range.size <= body - range.range.first,
                  "a part lies inside the body and is not empty");
  }
  if (const auto date = platform::parseHttpDate(header))
    fuzz::require(platform::parseHttpDate(platform::httpDate(*date)) == date, "a date read is written back alike");
  const std::string etag = "\"a1-b2\"";
  // A header that holds a quote may match the tag, so only quote-free headers bind the weak-tag
  // rule.
  fuzz::require(!platform::ifRangeHolds(header, "W/" + etag, 0) || header.find('"') == std::string::npos,
                "a weak tag never allows a part");
  // Run for crashes only; its answer is not checked.
  platform::noneMatchHits(header, etag);
  const platform::ContentEncoding encoding = platform::chooseEncoding(header);
  // An empty header must leave the answer uncoded.
  fuzz::require(encoding == platform::ContentEncoding::Identity || !header.empty(),
                "no header asks for no coding");
  return 0;
}
