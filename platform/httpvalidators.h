#pragma once
// Header values of HTTP: lists and media types, and the validators and
// byte ranges of answers: dates in the header form, entity tags as
// If-None-Match and If-Range compare them, and the Range header of a request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A header value without the blanks (spaces, tabs) around it.
std::string_view trimBlanks(std::string_view text);
// The items of a list in a header ("a, b;q=1", split at separator), each
// trimmed; empty items are left out.
std::vector<std::string_view> headerItems(std::string_view value, char separator = ',');
// The media type of a Content-Type value, lower case, without parameters.
std::string mediaType(std::string_view contentType);

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since 1970 (UTC).
std::string httpDate(std::int64_t unixSeconds);
// Seconds since 1970 of a date in that form; none for anything else.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// If-None-Match: true when the list (comma separated, "*" for any) holds
// the tag; "W/" is ignored on both sides (the weak comparison).
bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag);
// If-Range: true when the value is the strong tag itself, or, for a date,
// exactly the answer's Last-Modified.
bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::int64_t lastModified);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t size = 0;
};

// What a Range header asks of a body of the given size. Only one range of
// bytes is served; several ranges, another unit or a malformed value ask
// for the whole body.
struct RangeRequest {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  ByteRange range; // Kind::Part
};
RangeRequest parseRange(std::string_view range, std::uint64_t bodySize);

// The value of Content-Range for a part, and for an unsatisfiable range.
std::string contentRange(const ByteRange& range, std::uint64_t bodySize);
std::string unsatisfiedRange(std::uint64_t bodySize);

} // namespace platform
