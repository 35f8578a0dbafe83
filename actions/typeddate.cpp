/*
 * Turns what staff type into a date field into dd.mm.yyyy text. makedate resolves shortcuts
 * relative to a given today, weekday names and bare digits; readbirthdate passes its result
 * through the strict readdate and refuses text that is no date or lies in the future. The helpers
 * in the anonymous namespace do the parsing, and today is a parameter everywhere except in the
 * one-argument readbirthdate, which takes the local date.
 */
#include "actions/typeddate.h"

#include "pages/numbers.h"
#include "platform/textcodec.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

namespace {

using namespace std::chrono;

// Pads day and month to two digits and the year to four, so day 5 of month 3 starts "05.03."; 16
// bytes hold the ten characters and the terminator.
std::string datetext(year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

// Only exact matches count: "h" is zero days, each "+" one day ahead and each "-" one back, so
// "++x" or " +" is no shortcut.
std::optional<int> daysfromtoday(const std::string& typed) {
  static constexpr std::array<std::pair<std::string_view, int>, 7> kShortcuts = {{
      {"h", 0}, {"+", 1}, {"++", 2}, {"+++", 3}, {"-", -1}, {"--", -2}, {"---", -3},
  }};
  for (const auto& [shortcut, days] : kShortcuts)
    if (typed == shortcut) return days;
  return std::nullopt;
}

// Monday first, as the names are listed.
std::optional<weekday> weekdaynamed(const std::string& typed) {
  static constexpr std::array<std::string_view, 7> kNames = {"mo", "di", "mi", "do", "fr", "sa", "so"};
  const std::string lowered = platform::asciiLower(typed);
  for (unsigned i = 0; i < kNames.size(); ++i)
    if (lowered == kNames[i]) return weekday(i + 1); // weekday(7) is Sunday
  return std::nullopt;
}

// ddmmyy: the century goes in front of the year's two characters.
std::string withcentury(const std::string& sixcharacters, year_month_day today) {
  // A year above this year's two digits goes to the 1900s and the rest to the 2000s. With current
  // 24, a typed 85 gives "19", and a typed 24 or 10 gives "20". Characters that are no whole
  // number also get "20".
  const int current = static_cast<int>(today.year()) % 100;
  const auto typedyear = parsewholenumber(sixcharacters.substr(4));
  const char* century = typedyear && current < *typedyear ? "19" : "20";
  return sixcharacters.substr(0, 4) + century + sixcharacters.substr(4);
}

// Accepts only ASCII digits, one to maxdigits of them; with at most four digits the value cannot
// overflow.
std::optional<unsigned> digitsvalue(std::string_view part, std::size_t maxdigits) {
  if (part.empty() || part.size() > maxdigits) return std::nullopt;
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// day.month.year with a four-digit year, a real calendar date.
std::optional<year_month_day> readdate(std::string_view text) {
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto d = digitsvalue(text.substr(0, first), 2);
  const auto m = digitsvalue(text.substr(first + 1, second - first - 1), 2);
  // The year must be exactly four characters after the second dot; any further dot lands in the
  // year part and fails the digit test.
  const auto y = text.size() - second - 1 == 4 ? digitsvalue(text.substr(second + 1), 4) : std::nullopt;
  if (!d || !m || !y) return std::nullopt;
  const year_month_day date{year(static_cast<int>(*y)), month(*m), day(*d)};
  // ok() rejects a day the month does not have, such as day 31 of month 2, and months 0 or 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

year_month_day localtoday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm, so concurrent requests share no static buffer.
  localtime_r(&now, &local);
  return year_month_day{year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                        day(static_cast<unsigned>(local.tm_mday))};
}

// Named in every refusal, so whoever types the date learns the forms at once.
constexpr const char* kBirthDateForms =
    " Bitte als TT.MM.JJJJ, TTMMJJ oder TTMMJJJJ eingeben, oder h (heute), - / -- / --- (vor 1 bis 3 Tagen).";

} // namespace

std::string makedate(const std::string& typed, year_month_day today) {
  if (typed.empty()) return {};
  if (const auto offset = daysfromtoday(typed)) return datetext(sys_days(today) + days(*offset));
  if (const auto wanted = weekdaynamed(typed)) {
    const weekday current{sys_days(today)};
    // Weekday subtraction wraps modulo 7, so ahead is 0 to 6 days: on a Wednesday "mo" gives 5.
    // Today's own weekday gives 0 and becomes a full week.
    days ahead = *wanted - current;
    if (ahead == days(0)) ahead = days(7);
    return datetext(sys_days(today) + ahead);
  }
  const bool integer = parsewholenumber(typed).has_value();
  // Only a whole number or text with a comma goes on. Anything else, dotted dates included, comes
  // back as typed for the caller to read.
  if (typed.find(',') == std::string::npos && !integer) return typed;

  // Counted in characters: the form sends Windows-1252 text.
  std::string result = platform::utf8ToCp1252(typed);
  // Digits without dots get them by position: "120385" becomes "12031985" when 85 is above this
  // year's two digits, then "1203.1985", then "12.03.1985". Shorter input gets only the dots that
  // fit.
  if (result.find('.') == std::string::npos) {
    if (result.size() == 6) result = withcentury(result, today);
    if (result.size() >= 5) result.insert(4, 1, '.');
    if (result.size() >= 3) result.insert(2, 1, '.');
  }
  if (const auto date = readdate(result)) return datetext(*date);
  // Text that is still no date goes back to UTF-8, keeping its inserted dots.
  return platform::cp1252ToUtf8(result);
}

BirthDate readbirthdate(const std::string& typed, year_month_day today) {
  // An empty field is no refusal: both date and refusal stay empty.
  if (typed.empty()) return {};
  const auto date = readdate(makedate(typed, today));
  if (!date) return {{}, "Das Geburtsdatum „" + typed + "“ ist kein gültiges Datum." + kBirthDateForms};
  // The test compares whole days, so today itself is accepted.
  if (sys_days(*date) > sys_days(today))
    return {{}, "Das Geburtsdatum " + datetext(*date) + " liegt in der Zukunft." + kBirthDateForms};
  return {datetext(*date), {}};
}

BirthDate readbirthdate(const std::string& typed) { return readbirthdate(typed, localtoday()); }
