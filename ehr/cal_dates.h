// Calendar dates for the calendar automation: ISO dates found in outside
// text, weekday arithmetic and the Swedish weekday names.
#pragma once

#include <optional>
#include <string>

#include "ehr/uia_clock.h"

namespace omb::ehr::cal {

// Days since 1970-01-01; weekday 0 is Monday.
long to_days(const LocalDate& d);
LocalDate from_days(long days);
int weekday(const LocalDate& d);
LocalDate add_days(const LocalDate& d, long n);
bool valid(const LocalDate& d);

std::string iso(const LocalDate& d);  // YYYY-MM-DD
// The position of the first four digits, "-", two digits, "-", two digits in
// `text` (npos when none); ASCII digits only.
size_t find_iso(const std::string& text);
bool has_iso(const std::string& text);
// The first ISO date in `text` when it names a real day.
std::optional<LocalDate> first_iso_date(const std::string& text);
// The first ISO date's text ("" when none), whether or not the day is real.
std::string first_iso_text(const std::string& text);
// `text` is exactly an ISO date.
bool is_iso(const std::string& text);
// One or two digits, ":" and two digits, the whole text.
bool is_clock_time(const std::string& text);
// Minutes after midnight of a clock time (-1 when it is not one).
int minutes_of(const std::string& time);

// "Måndag" ... "Söndag".
const char* weekday_name(int weekday);

std::string trim(const std::string& s);

}  // namespace omb::ehr::cal
