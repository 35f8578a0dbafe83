// Dates typed into the patient forms, read against fixed days (a leap day
// and a year's end), so every run sees the same calendar.
#include "check.h"

#include "actions/typeddate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  const std::string typed(fuzz::bytes(data, size));
  for (const year_month_day today : {year(2024) / February / 29, year(2026) / December / 31}) {
    const std::string date = makedate(typed, today);
    fuzz::require(!typed.empty() || date.empty(), "nothing typed gives nothing");
  }
  return 0;
}
