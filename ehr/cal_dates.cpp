#include "ehr/cal_dates.h"

#include <cstdio>

namespace omb::ehr::cal {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool iso_at(const std::string& t, size_t i) {
    if (i + 10 > t.size()) return false;
    for (size_t k = 0; k < 10; ++k) {
        if (k == 4 || k == 7) {
            if (t[i + k] != '-') return false;
        } else if (!digit(t[i + k])) {
            return false;
        }
    }
    return true;
}

int num(const std::string& t, size_t i, size_t n) {
    int v = 0;
    for (size_t k = 0; k < n; ++k) v = v * 10 + (t[i + k] - '0');
    return v;
}

}  // namespace

// Civil-from-days and days-from-civil on the proleptic Gregorian calendar.
long to_days(const LocalDate& d) {
    long y = d.year - (d.month <= 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long mp = (d.month + 9) % 12;
    long doy = (153 * mp + 2) / 5 + d.day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDate from_days(long z) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(y + (month <= 2 ? 1 : 0)), month, day};
}

int weekday(const LocalDate& d) {
    long w = (to_days(d) + 3) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(w < 0 ? w + 7 : w);
}

LocalDate add_days(const LocalDate& d, long n) { return from_days(to_days(d) + n); }

bool valid(const LocalDate& d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && from_days(to_days(d)) == d;
}

std::string iso(const LocalDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

size_t find_iso(const std::string& text) {
    for (size_t i = 0; i + 10 <= text.size(); ++i)
        if (iso_at(text, i)) return i;
    return std::string::npos;
}

bool has_iso(const std::string& text) { return find_iso(text) != std::string::npos; }

std::string first_iso_text(const std::string& text) {
    size_t i = find_iso(text);
    return i == std::string::npos ? std::string() : text.substr(i, 10);
}

std::optional<LocalDate> first_iso_date(const std::string& text) {
    size_t i = find_iso(text);
    if (i == std::string::npos) return std::nullopt;
    LocalDate d{num(text, i, 4), num(text, i + 5, 2), num(text, i + 8, 2)};
    if (!valid(d)) return std::nullopt;
    return d;
}

bool is_iso(const std::string& text) { return text.size() == 10 && iso_at(text, 0); }

bool is_clock_time(const std::string& t) {
    size_t colon = t.find(':');
    if (colon != 1 && colon != 2) return false;
    if (t.size() != colon + 3) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != colon && !digit(t[i])) return false;
    return true;
}

int minutes_of(const std::string& t) {
    if (!is_clock_time(t)) return -1;
    size_t colon = t.find(':');
    return num(t, 0, colon) * 60 + num(t, colon + 1, 2);
}

const char* weekday_name(int w) {
    static const char* const names[] = {"Måndag", "Tisdag", "Onsdag", "Torsdag", "Fredag", "Lördag", "Söndag"};
    return w >= 0 && w < 7 ? names[w] : "";
}

std::string trim(const std::string& s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace omb::ehr::cal
