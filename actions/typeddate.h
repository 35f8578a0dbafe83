#pragma once
// The lenient reading of dates typed into patient forms: shortcuts for the
// days around today, weekday names, and digits without dots.
#include <chrono>
#include <string>

// The typed text as dd.mm.yyyy where it can be read as a date: "h" is today,
// "+"…"+++" and "-"…"---" one to three days ahead or back, "mo"…"so" the next
// such weekday (a week ahead for today's own), ddmmyy and ddmmyyyy get their
// dots (ddmmyy counts up to this year's two digits as 20yy, above as 19yy).
// Anything else with dots comes back unchanged; text that is no date comes
// back as typed, with the dots of digits inserted.
std::string makedate(const std::string& typed, std::chrono::year_month_day today);

// A birth date as the patient forms store it: what makedate reads from the
// typed text, which must be a real calendar date dd.mm.yyyy (single-digit day
// and month are padded) and not after today. Empty stays empty. refusal is
// the German reason when the text is no such date; date is empty then.
struct BirthDate {
  std::string date;
  std::string refusal;
};
BirthDate readbirthdate(const std::string& typed, std::chrono::year_month_day today);
// As above, with today's local date.
BirthDate readbirthdate(const std::string& typed);
