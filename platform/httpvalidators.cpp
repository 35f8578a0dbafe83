/*
 * Parses and formats the HTTP header values that conditional and partial answers need. httpDate
 * and parseHttpDate convert between Unix seconds and the fixed GMT date form using std::chrono
 * calendar types. noneMatchHits and ifRangeHolds compare a request's entity tags and dates with
 * the answer's validators. parseRange turns a Range header into one byte range, which contentRange
 * then describes. trimBlanks and headerItems split and trim the lists these read.
 */
#include "platform/httpvalidators.h"

#include "platform/textcodec.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <chrono>

namespace platform {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Only for values 0 to 99: 7 gives "07".
std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// A number of exactly the given digits at text[at]; -1 otherwise.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // -1 also marks text that is too short, so callers only test for negatives. For example, "1994"
  // at 0 with 4 digits gives 1994, and "19x4" gives -1.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string_view opaqueTag(std::string_view tag) {
  // Drops the weak marker so that W/"x" and "x" compare equal.
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes no sign or blanks and reports overflow, and the end check rejects trailing
  // text. So "12a", "-1" and values above UINT64_MAX give none.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

} // namespace

std::string_view trimBlanks(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  // All-blank text returns an empty view from the check above.
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<std::string_view> headerItems(std::string_view value, char separator) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const auto end = value.find(separator);
    // For "a, ,b" the items are {"a","b"}. On the last item end is npos, and substr(0, npos) takes
    // the rest.
    if (const std::string_view item = trimBlanks(value.substr(0, end)); !item.empty()) items.push_back(item);
    value = end == std::string_view::npos ? std::string_view{} : value.substr(end + 1);
  }
  return items;
}

std::string mediaType(std::string_view contentType) {
  // "Text/HTML; charset=utf-8" gives "text/html". A value without ';' is taken whole.
  return asciiLower(trimBlanks(contentType.substr(0, contentType.find(';'))));
}

// Calendar arithmetic of its own: gmtime_r and timegm take the C library's
// time-zone lock, which every network thread would queue for.
std::string httpDate(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unixSeconds}};
  // floor rounds toward minus infinity, so the time of day stays between 0 and 86399 seconds even
  // before 1970.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  // c_encoding numbers Sunday 0, matching the order of kDays.
  return std::string(kDays[weekday{day}.c_encoding()]) + ", " + twoDigits(static_cast<int>(unsigned{date.day()})) +
         " " + std::string(kMonths[unsigned{date.month()} - 1]) + " " + std::to_string(int{date.year()}) + " " +
         twoDigits(static_cast<int>(clock.hours().count())) + ":" + twoDigits(static_cast<int>(clock.minutes().count())) +
         ":" + twoDigits(static_cast<int>(clock.seconds().count())) + " GMT";
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": every field at its place.
  text = trimBlanks(text);
  // The sample is 29 characters long and every separator sits at a fixed index. The weekday name
  // is not checked.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" || text[7] != ' ' ||
      text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
    return std::nullopt;
  unsigned month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == text.substr(8, 3)) month = static_cast<unsigned>(i + 1);
  const int day = digitsAt(text, 5, 2), year = digitsAt(text, 12, 4);
  const int hour = digitsAt(text, 17, 2), minute = digitsAt(text, 20, 2), second = digitsAt(text, 23, 2);
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                            std::chrono::day{static_cast<unsigned>(std::max(day, 0))}};
  // A second of 60 passes and counts as second 0 of the next minute.
  if (!date.ok() || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return std::nullopt;
  const sys_seconds time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  return time.time_since_epoch().count();
}

bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag) {
  for (const std::string_view item : headerItems(ifNoneMatch))
    if (item == "*" || opaqueTag(item) == opaqueTag(etag)) return true;
  return false;
}

bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::int64_t lastModified) {
  ifRange = trimBlanks(ifRange);
  // A quoted value must equal the tag byte for byte, and an answer whose own tag is weak never
  // matches (strong comparison).
  if (ifRange.starts_with('"')) return ifRange == etag && !etag.starts_with("W/");
  if (ifRange.starts_with("W/")) return false; // a weak tag never allows a part
  const auto date = parseHttpDate(ifRange);
  // A date must equal Last-Modified to the second. An unparsable value refuses the part, so the
  // whole body goes out.
  return date && *date == lastModified;
}

RangeRequest parseRange(std::string_view range, std::uint64_t bodySize) {
  range = trimBlanks(range);
  if (range.size() < 6 || range.substr(0, 6) != "bytes=") return {};
  const std::string_view byteRange = trimBlanks(range.substr(6));
  const auto dash = byteRange.find('-');
  // Several ranges, or a value without a dash, ask for the whole body.
  if (byteRange.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
  const std::string_view from = trimBlanks(byteRange.substr(0, dash)), to = trimBlanks(byteRange.substr(dash + 1));
  const RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable, {}};
  if (from.empty()) { // "-500": the last 500 bytes
    const auto suffix = number(to);
    if (!suffix) return {};
    // A zero suffix or an empty body leaves no byte to send.
    if (*suffix == 0 || bodySize == 0) return unsatisfiable;
    // With 1000 bytes, "-500" gives first 500 and size 500. "-5000" is clipped to all 1000 bytes,
    // still as a part.
    const std::uint64_t size = std::min(*suffix, bodySize);
    return {RangeRequest::Kind::Part, {bodySize - size, size}};
  }
  const auto first = number(from);
  // An open end such as "900-" reads as UINT64_MAX and is clipped below. With 1000 bytes this
  // gives first 900 and size 999-900+1 = 100.
  const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
  // A reversed range like "500-400" counts as malformed and asks for the whole body, not for 416.
  if (!first || !last || *last < *first) return {};
  // A start at or past the end, such as "1000-" on 1000 bytes, cannot be served.
  if (*first >= bodySize) return unsatisfiable;
  return {RangeRequest::Kind::Part, {*first, std::min(*last, bodySize - 1) - *first + 1}};
}

std::string contentRange(const ByteRange& range, std::uint64_t bodySize) {
  // The last byte is inclusive: {900, 100} of 1000 bytes gives "bytes 900-999/1000".
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.first + range.size - 1) +
         "/" + std::to_string(bodySize);
}

std::string unsatisfiedRange(std::uint64_t bodySize) {
  return "bytes */" + std::to_string(bodySize);
}

} // namespace platform
