// Reading the found times, their lengths, and the searches over weeks.
#include <chrono>
#include <stdexcept>

#include "cal_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

TimeRecord rec(const std::string& date, const std::string& resurs, const std::string& time) {
    TimeRecord r;
    r.date = date;
    r.time = time;
    if (!resurs.empty()) r.resurs = resurs;
    return r;
}

TEST(CalDurations, NextTimeOfTheSameDayAndResourceWithinFiveToSixtyMinutes) {
    struct Case {
        std::vector<TimeRecord> in;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {{rec("d1", "A", "9:00"), rec("d1", "A", "9:30")}, {30, 20}},
        {{rec("d1", "A", "9:00"), rec("d1", "A", "10:05")}, {20, 20}},  // 65 minutes
        {{rec("d1", "A", "9:00"), rec("d1", "A", "9:04")}, {20, 20}},
        {{rec("d1", "A", "9:00"), rec("d1", "A", "9:05"), rec("d1", "A", "10:05")}, {5, 60, 20}},
        {{rec("d1", "A", "10:00"), rec("d1", "A", "9:30")}, {20, 20}},  // next is earlier
        // Interleaved resources and days each form their own group.
        {{rec("d1", "A", "9:00"), rec("d1", "B", "9:15"), rec("d2", "A", "9:20"), rec("d1", "A", "9:45"),
          rec("d1", "B", "9:30")},
         {45, 15, 20, 20, 20}},
        // Without a resource: the empty resource's group.
        {{rec("d1", "", "8:00"), rec("d1", "A", "8:10"), rec("d1", "", "8:25")}, {25, 20, 20}},
    };
    for (const Case& c : cases) {
        std::vector<TimeRecord> r = c.in;
        TCCalendar::_calc_durations(r);
        std::vector<int> got;
        for (const TimeRecord& t : r) got.push_back(t.duration);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(CalTest, TimesCarryHeadersHelpDatesAndDescriptions) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    auto l = w.list_tider;
    auto item = [&](const std::string& name, const std::string& desc, const std::string& help = "") {
        auto n = l->add(ct::ListItem, name, "");
        n->with({Pat::Legacy});
        n->description = desc;
        n->help = help;
        n->legacy_value = "v";
        return n;
    };
    l->add(ct::ListItem, "Måndag 2026-01-19", "");
    item("9:00", "Nybesök; Andersson Anna (läk)");
    item(" 9:30 ", "Nybesök; Andersson Anna (läk)");
    item("Vågrät", "");
    item("10:00", "Telefontid", "2026-01-20");  // no "; ", its own date from Help
    l->add("Text", "10:30", "");                   // not a ListItem
    item("10:30", "Egen bokning; Berg Bo (ssk)");
    item("11:00", "a; b; c")->failing = {Pat::Legacy};
    l->add(ct::ListItem, "Onsdag 2026-01-21", "");
    item("8:00", "Nybesök; Andersson Anna (läk)");

    auto t = cal.read_times();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].date, "Måndag 2026-01-19");
    EXPECT_EQ(t[0].item_index, 1);
    EXPECT_EQ(t[0].tidstyp, "Nybesök");
    EXPECT_EQ(t[0].resurs, "Andersson Anna (läk)");
    EXPECT_EQ(t[0].value, "v");
    EXPECT_EQ(t[0].duration, 30);
    EXPECT_EQ(t[1].time, "9:30");
    EXPECT_EQ(t[2].date, "2026-01-20");
    EXPECT_EQ(t[2].description, "Telefontid");
    EXPECT_FALSE(t[2].tidstyp.has_value());
    EXPECT_FALSE(t[2].resurs.has_value());
    EXPECT_EQ(t[3].date, "2026-01-20");  // the Help date holds for later entries
    EXPECT_EQ(t[3].item_index, 4);
    EXPECT_EQ(t[4].time, "11:00");
    EXPECT_FALSE(t[4].description.has_value());
    EXPECT_EQ(t[4].date, "2026-01-20");
    EXPECT_NE(printed.str().find("  ⚠️ tc_cal parse error (legacy_properties): Legacy failed"), std::string::npos);
    EXPECT_EQ(t[5].date, "Onsdag 2026-01-21");
    EXPECT_EQ(t[5].item_index, 7);

    l->failing_walk = true;
    EXPECT_TRUE(cal.read_times().empty());
    EXPECT_EQ(statuses.back(), "Läsfel: walk failed");
}

// Free times over five weeks from Monday 2026-01-12.
std::vector<mem::Slot> five_weeks() {
    std::vector<mem::Slot> s;
    for (int d = 0; d < 35; ++d) {
        LocalDate day{2026, 1, 12 + d};
        if (day.day > 31) day = {2026, 2, day.day - 31};
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", day.year, day.month, day.day);
        s.push_back({iso, "9:00", "Nybesök", "Andersson Anna (läk)"});
        if (d % 7 == 2) s.push_back({iso, "13:00", "Egen bokning", "Berg Bo (ssk)"});
    }
    return s;
}

TEST_F(CalTest, FourWeeksFromAWednesdaySearchEachWeekdayAndRestore) {
    auto& w = open(five_weeks());
    ASSERT_TRUE(cal.connect());
    w.boxes[5]->toggle_state = 1;
    const auto wall = std::chrono::steady_clock::now();
    auto t = cal.search_weeks(4);
    EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::seconds(1));
    EXPECT_GE(world.scene.clock->elapsed(), 60.0);  // the real waits add up to about a minute

    ASSERT_EQ(t.size(), 24u);  // 20 days, Wednesdays with two times
    EXPECT_EQ(t[0].date, "Måndag  2026-01-19");
    EXPECT_EQ(t[0].week, 0);
    EXPECT_EQ(t[3].date, "Måndag  2026-02-09");
    EXPECT_EQ(t[3].week, 3);
    EXPECT_EQ(t[8].date, "Onsdag  2026-01-14");  // the start date itself
    EXPECT_EQ(t[9].date, "Onsdag  2026-01-14");
    EXPECT_EQ(t[9].time, "13:00");
    EXPECT_EQ(t[23].date, "Fredag  2026-02-06");
    EXPECT_TRUE(said("Totalt: 24 tider (20 dagar)"));
    EXPECT_EQ(statuses.back(), "Totalt: 24 tider (20 dagar sökta)");
    EXPECT_EQ(w.searches, 5);

    // Left as found: ticks, from-date, the view at the searched week.
    EXPECT_EQ(w.ticked(), (std::vector<bool>{true, true, true, true, true, true, false}));
    EXPECT_EQ(w.date_edit->value, "2026-01-14");
    EXPECT_EQ(cal._current_week, 0);
    EXPECT_EQ(w.offset_weeks, 0);
}

TEST_F(CalTest, AFaultInTheThirdWeekdayStillRestoresEverything) {
    auto& w = open(five_weeks());
    ASSERT_TRUE(cal.connect());
    // The third weekday pages twice, then its third page fails hard.
    w.btn_framat->on_invoke = [&](mem::Node&) {
        if (w.searches == 3 && w.offset_weeks == 2) throw std::runtime_error("paging fault");
        ++w.offset_weeks;
    };
    EXPECT_THROW(cal.search_weeks(4), std::runtime_error);
    EXPECT_EQ(w.ticked(), (std::vector<bool>{true, true, true, true, true, false, false}));
    EXPECT_EQ(w.date_edit->value, "2026-01-14");
    EXPECT_EQ(cal._current_week, 0);
    EXPECT_EQ(w.offset_weeks, 0);

    // A weekday whose box does not tick adds nothing; the others still run.
    statuses.clear();
    w.btn_framat->on_invoke = [&](mem::Node&) { ++w.offset_weeks; };
    w.boxes[2]->ignores_changes = true;
    w.boxes[2]->toggle_state = 0;
    auto t = cal.search_weeks(4);
    EXPECT_EQ(t.size(), 16u);
    EXPECT_EQ(statuses.back(), "Totalt: 16 tider (16 dagar sökta)");

    // A box that stays ticked would mix its day into every view: only its own weekday is searched.
    w.boxes[2]->toggle_state = 1;
    t = cal.search_weeks(4);
    ASSERT_EQ(t.size(), 8u);
    for (const TimeRecord& r : t) EXPECT_EQ(r.date.rfind("Onsdag  ", 0), 0u) << r.date;
}

TEST_F(CalTest, AFromDateWithoutADateStartsToday) {
    auto& w = open(five_weeks());
    ASSERT_TRUE(cal.connect());
    w.date_edit->value = "[nästa vecka]";
    auto t = cal.search_weeks(1);
    EXPECT_TRUE(said("Kunde inte läsa startdatum — använder idag: 2026-01-15"));
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].date, "Måndag  2026-01-19");
    EXPECT_EQ(t[4].date, "Torsdag  2026-01-15");
    EXPECT_EQ(w.date_edit->value, "2026-01-15");
}

TEST_F(CalTest, WithoutWeekdayBoxesTheSearchGoesWeekByWeek) {
    mem::CalendarOptions o;
    o.weekday_boxes = false;
    o.from_date = "2026-01-12";
    auto& w = open(five_weeks(), o);
    ASSERT_TRUE(cal.connect());
    auto t = cal.search_weeks(3);
    EXPECT_TRUE(said("Veckodags-checkboxar saknas (0/5) — kör veckovis sökning"));
    EXPECT_TRUE(said("Vecka 1: 8 tider"));
    EXPECT_TRUE(said("Vecka 3: 8 tider"));
    EXPECT_EQ(statuses.back(), "Totalt: 24 tider (3 veckor)");
    ASSERT_EQ(t.size(), 24u);
    EXPECT_EQ(t[0].date, "Måndag 2026-01-12");  // the list's own headers
    EXPECT_EQ(t[0].week, 0);
    EXPECT_EQ(t[23].date, "Söndag 2026-02-01");
    EXPECT_EQ(t[23].week, 2);
    EXPECT_EQ(cal._current_week, 0);
    EXPECT_EQ(w.offset_weeks, 0);
}

TEST_F(CalTest, TodaysAgendaInClockOrderForOneResource) {
    std::vector<mem::Slot> s = {
        {"2026-01-15", "10:00", "Nybesök", "Andersson Anna (läk)"},
        {"2026-01-15", "13:15", "Nybesök", "Berg Bo (ssk)"},
        {"2026-01-16", "8:00", "Nybesök", "Andersson Anna (läk)"},
    };
    auto& w = open(s);
    ASSERT_TRUE(cal.connect());
    EXPECT_TRUE(read_todays_agenda(&cal).empty());  // nothing searched yet
    w.date_edit->value = "2026-01-15";
    ASSERT_TRUE(cal.search());
    // A time earlier in the day further down the list.
    auto late = w.list_tider->add(ct::ListItem, "9:30", "");
    late->with({Pat::Legacy});
    late->description = "Telefontid; Andersson Anna (läk)";
    late->help = "2026-01-15";
    auto all = read_todays_agenda(&cal);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].time, "9:30");
    EXPECT_EQ(all[1].time, "10:00");
    EXPECT_EQ(all[2].time, "13:15");
    auto anna = read_todays_agenda(&cal, "ANDERSSON");
    ASSERT_EQ(anna.size(), 2u);
    EXPECT_TRUE(read_todays_agenda_from_bookings(nullptr, "Andersson").empty());
    world.scene.close_window(w.window);
    EXPECT_TRUE(read_todays_agenda(&cal).empty());
    EXPECT_TRUE(read_todays_agenda(nullptr).empty());
}

}  // namespace
}  // namespace omb::ehr::test
