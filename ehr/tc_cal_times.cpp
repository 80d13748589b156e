// TCCalendar: reading the found times, their lengths, and the searches over
// several weeks (weekday by weekday, or week by week without weekday boxes).
#include <algorithm>
#include <map>

#include "ehr/cal_dates.h"
#include "ehr/tc_cal.h"

namespace omb::ehr {

namespace {

bool skip_name(const std::string& trimmed) {
    return std::find(TCCalendar::SKIP_NAMES.begin(), TCCalendar::SKIP_NAMES.end(), trimmed) !=
           TCCalendar::SKIP_NAMES.end();
}

}  // namespace

std::vector<TimeRecord> TCCalendar::read_times() {
    std::vector<TimeRecord> out;
    for (ViewEntry& v : _read_view()) out.push_back(std::move(v.record));
    return out;
}

std::vector<TCCalendar::ViewEntry> TCCalendar::_read_view() {
    std::vector<ViewEntry> out;
    if (!list_tider) return out;
    auto kids = list_tider->children();
    if (!kids) {
        status("Läsfel: " + kids.error());
        return out;
    }
    std::string current_date;
    int index = 0;
    for (const ElementPtr& k : *kids) {
        auto name = k->name();
        auto type = k->control_type();
        if (!name || !type) {
            print("  ⚠️ tc_cal parse error (item processing): " + (name ? type.error() : name.error()));
            continue;
        }
        std::string t = cal::trim(*name);
        if (t.empty() || skip_name(t)) continue;
        if (cal::has_iso(t) && t.find(':') == std::string::npos) {
            current_date = t;
            ++index;
            continue;
        }
        if (*type != ct::ListItem || !cal::is_clock_time(t)) continue;
        ViewEntry v;
        v.element = k;
        v.record.time = t;
        v.record.item_index = index++;
        auto legacy = k->legacy_pattern();
        Result<std::string> desc = fail("saknar LegacyIAccessiblePattern"), help = desc, value = desc;
        if (legacy && *legacy) {
            desc = (*legacy)->description();
            help = (*legacy)->help();
            value = (*legacy)->value();
        } else if (!legacy) {
            desc = help = value = legacy.err();
        }
        if (desc && help && value) {
            v.record.description = *desc;
            v.record.value = *value;
            size_t cut = desc->find("; ");
            if (cut != std::string::npos) {
                v.record.tidstyp = desc->substr(0, cut);
                v.record.resurs = desc->substr(cut + 2);
            }
            // A Help text dates this entry and the ones after it.
            if (!cal::trim(*help).empty()) current_date = cal::trim(*help);
        } else {
            print("  ⚠️ tc_cal parse error (legacy_properties): " +
                  (!desc ? desc.error() : !help ? help.error() : value.error()));
        }
        v.record.date = current_date;
        out.push_back(std::move(v));
    }
    std::vector<TimeRecord> records;
    for (const ViewEntry& v : out) records.push_back(v.record);
    _calc_durations(records);
    for (size_t i = 0; i < out.size(); ++i) out[i].record.duration = records[i].duration;
    return out;
}

void TCCalendar::_calc_durations(std::vector<TimeRecord>& records) {
    std::map<std::pair<std::string, std::string>, std::vector<size_t>> groups;
    for (size_t i = 0; i < records.size(); ++i)
        groups[{records[i].date, records[i].resurs.value_or("")}].push_back(i);
    for (const auto& [key, members] : groups) {
        for (size_t m = 0; m < members.size(); ++m) {
            TimeRecord& r = records[members[m]];
            r.duration = 20;
            if (m + 1 == members.size()) continue;
            int a = cal::minutes_of(r.time), b = cal::minutes_of(records[members[m + 1]].time);
            if (a < 0 || b < 0) continue;
            if (b - a >= 5 && b - a <= 60) r.duration = b - a;
        }
    }
}

void TCCalendar::_page_back_to_start() {
    while (_current_week > 0 && navigate_back()) {
    }
    _current_week = 0;
}

std::vector<TimeRecord> TCCalendar::search_weeks(int weeks) {
    if (weekday_boxes() < 5) {
        status("Veckodags-checkboxar saknas (" + std::to_string(weekday_boxes()) + "/5) — kör veckovis sökning");
        return _search_weeks_legacy(weeks);
    }
    return _search_weekdays(weeks);
}

std::vector<TimeRecord> TCCalendar::_search_weekdays(int weeks) {
    LocalDate start;
    if (auto d = _parse_edit_date()) {
        start = *d;
    } else {
        start = clk().today();
        status("Kunde inte läsa startdatum — använder idag: " + cal::iso(start));
    }
    _save_weekday_states();
    // Whatever ends the search, the view, the boxes and the from-date go back as they were.
    Restore restore{*this, cal::iso(start)};

    std::vector<TimeRecord> all;
    int days = 0;
    for (int wd = 0; wd < 5; ++wd) {
        LocalDate first = cal::add_days(start, ((wd - cal::weekday(start)) % 7 + 7) % 7);
        if (!_set_single_weekday(wd)) continue;
        clk().sleep_seconds(0.15);
        // A date that did not take would label another day's times with this one.
        if (!set_from_date(cal::iso(first))) continue;
        clk().sleep_seconds(0.2);
        if (!search()) continue;
        _current_week = 0;
        for (int w = 0; w < weeks; ++w) {
            if (w > 0 && !navigate_forward()) break;
            std::vector<TimeRecord> found = read_times();
            const std::string date = std::string(cal::weekday_name(wd)) + "  " + cal::iso(cal::add_days(first, 7L * w));
            for (TimeRecord& r : found) {
                r.date = date;
                r.week = w;
            }
            ++days;
            all.insert(all.end(), found.begin(), found.end());
        }
        _page_back_to_start();
    }
    status("Totalt: " + std::to_string(all.size()) + " tider (" + std::to_string(days) + " dagar)");
    restore.run();
    status("Totalt: " + std::to_string(all.size()) + " tider (" + std::to_string(days) + " dagar sökta)");
    return all;
}

std::vector<TimeRecord> TCCalendar::_search_weeks_legacy(int weeks) {
    _current_week = 0;
    if (!search()) return {};
    Restore restore{*this, std::nullopt, false};
    std::vector<TimeRecord> all;
    for (int w = 0; w < weeks; ++w) {
        if (w > 0 && !navigate_forward()) break;
        std::vector<TimeRecord> found = read_times();
        for (TimeRecord& r : found) r.week = w;
        status("Vecka " + std::to_string(w + 1) + ": " + std::to_string(found.size()) + " tider");
        all.insert(all.end(), found.begin(), found.end());
    }
    restore.run();
    status("Totalt: " + std::to_string(all.size()) + " tider (" + std::to_string(weeks) + " veckor)");
    return all;
}

}  // namespace omb::ehr
