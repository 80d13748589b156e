// omb_ehr_probe cal: the calendar automation's quick test on this desktop.
// It connects with a status printer, selects five time types and no
// resource, sets today's date, searches four weeks and prints what it found.
#include <ctime>
#include <iostream>
#include <string>
#include <utility>

#include "ehr/tc_cal.h"

namespace omb::ehr {

namespace {

std::string clock_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// Pads to `width` characters (code points), as a column.
std::string pad(const std::string& s, size_t width) {
    size_t n = code_points(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

int run_cal(CalendarServices services, std::istream& in, std::ostream& out) {
    out << "=== Kalender: snabbtest ===\n";
    TCCalendar cal(std::move(services),
                   [&out](const std::string& m) { out << "  [" << clock_now() << "] " << m << "\n" << std::flush; },
                   &out);
    if (!cal.connect()) {
        out << "Kunde inte ansluta till kalendern\n" << std::flush;
        return 1;
    }
    out << "Tidstyper: " << cal.get_tidstyper().size() << "\n";
    out << "Resurser: " << cal.get_resurser().size() << "\n";
    cal.select_tidstyper({"Planerat mottagningsbesök", "Egen bokning", "Jourläkare", "Sammadagstider", "Nybesök"});
    cal.select_resurser({});
    cal.set_from_date();
    std::vector<TimeRecord> times = cal.search_weeks(4);
    out << "Totalt: " << times.size() << " tider\n";
    for (size_t i = 0; i < times.size() && i < 20; ++i) {
        const TimeRecord& t = times[i];
        out << "  " << pad(t.date, 25) << " " << pad(t.time, 5) << " " << pad(t.tidstyp.value_or(""), 25) << " "
            << t.resurs.value_or("") << "\n";
    }
    out << "Tryck Enter för att avsluta..." << std::flush;
    std::string line;
    std::getline(in, line);
    out << "\n";
    return 0;
}

}  // namespace omb::ehr
