// Reading bookings back: a booking entry's fields, the patient's bookings in
// the main window's booking view, and today's agenda from the calendar.
#include <algorithm>

#include "ehr/cal_dates.h"
#include "ehr/tc_cal.h"

namespace omb::ehr {

const std::string* BookingRecord::get(const std::string& key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

void BookingRecord::set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : fields)
        if (k == key) {
            v = value;
            return;
        }
    fields.emplace_back(key, value);
}

BookingRecord _parse_booking_description(const std::string& name, const std::string& description) {
    BookingRecord r;
    r.set("Resurs", cal::trim(name));
    // Fields are separated by ";"; in each, the key runs to the first ":" and
    // the value (which may hold colons, as a time of day does) to the field's end.
    size_t pos = 0;
    while (pos <= description.size() && !description.empty()) {
        size_t end = description.find(';', pos);
        if (end == std::string::npos) end = description.size();
        const std::string field = description.substr(pos, end - pos);
        size_t start = field.find_first_not_of(':');
        size_t colon = start == std::string::npos ? std::string::npos : field.find(':', start);
        if (colon != std::string::npos) {
            std::string key = cal::trim(field.substr(start, colon - start));
            std::string value = cal::trim(field.substr(colon + 1));
            if (!key.empty() && !value.empty()) r.set(key, value);
        }
        pos = end + 1;
    }
    return r;
}

std::vector<BookingRecord> read_patient_bookings(TCUIA* uia, double timeout) {
    std::vector<BookingRecord> out;
    if (!uia) return out;
    if (!uia->select_tree_item("Bokningar", 3)) return out;
    Clock& clk = uia->clock();
    clk.sleep_seconds(0.8);
    if (!uia->ensure_tc()) return out;
    ElementPtr window = uia->tc();
    if (!window) return out;
    const Criteria booking_list{std::nullopt, std::string(ct::List), std::string("1691"), false};
    ElementPtr list;
    const auto start = clk.now();
    while (clk.seconds_since(start) < timeout) {
        auto found = find_first(*window, booking_list);
        if (found && *found) {
            list = *found;
            break;
        }
        clk.sleep_seconds(0.5);
    }
    if (!list) return out;
    auto kids = list->children();
    if (!kids) return out;
    for (const ElementPtr& k : *kids) {
        auto type = k->control_type();
        auto name = k->name();
        if (!type || !name || *type != ct::ListItem) continue;
        std::string t = cal::trim(*name);
        if (t.empty() || std::find(TCCalendar::SKIP_NAMES.begin(), TCCalendar::SKIP_NAMES.end(), t) !=
                             TCCalendar::SKIP_NAMES.end())
            continue;
        std::string description;
        if (auto l = k->legacy_pattern(); l && *l)
            if (auto d = (*l)->description()) description = *d;
        BookingRecord r = _parse_booking_description(*name, description);
        if (r.get("Bokad tid")) out.push_back(std::move(r));
    }
    return out;
}

std::vector<TimeRecord> read_todays_agenda(TCCalendar* cal, const std::string& resurs_name) {
    std::vector<TimeRecord> out;
    if (!cal || !cal->connected()) return out;
    const std::string today = cal::iso(cal->today());
    for (TimeRecord& r : cal->read_times()) {
        if (r.date.find(today) == std::string::npos) continue;
        if (!resurs_name.empty() && !contains_folded(r.resurs.value_or(""), resurs_name)) continue;
        out.push_back(std::move(r));
    }
    // Clock order: "9:30" comes before "10:00".
    std::stable_sort(out.begin(), out.end(), [](const TimeRecord& a, const TimeRecord& b) {
        return cal::minutes_of(a.time) < cal::minutes_of(b.time);
    });
    return out;
}

std::vector<TimeRecord> read_todays_agenda_from_bookings(TCUIA*, const std::string&, double) { return {}; }

}  // namespace omb::ehr
