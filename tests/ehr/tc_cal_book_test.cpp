// Booking a found time: the exact entry is double-clicked and the dialog is
// filled; success only once the dialog has closed.
#include "cal_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

// The same clock time for two resources on one day and on two days of one week.
std::vector<mem::Slot> same_hour() {
    return {
        {"2026-01-19", "9:00", "Nybesök", "Andersson Anna (läk)"},
        {"2026-01-19", "9:00", "Nybesök", "Berg Bo (ssk)"},
        {"2026-01-21", "9:00", "Nybesök", "Andersson Anna (läk)"},
        {"2026-01-28", "9:00", "Nybesök", "Andersson Anna (läk)"},
        {"2026-01-24", "10:00", "Egen bokning", "Berg Bo (ssk)"},
    };
}

class BookTest : public CalTest {
protected:
    void SetUp() override {
        open(same_hour());
        ASSERT_TRUE(cal.connect());
        times = cal.search_weeks(3);
        ASSERT_EQ(times.size(), 4u);  // the Saturday is not searched
    }
    const TimeRecord& find(const std::string& date, const std::string& resurs) {
        for (const TimeRecord& t : times)
            if (t.date.find(date) != std::string::npos && t.resurs == resurs) return t;
        throw std::runtime_error("no such record");
    }
    std::vector<TimeRecord> times;
};

TEST_F(BookTest, BooksExactlyTheChosenSlot) {
    auto& w = *window;
    const std::string comment = "Ont i magen sedan i går";
    ASSERT_TRUE(cal.book_and_fill(find("2026-01-19", "Berg Bo (ssk)"), "30", "Planerat besök", comment));
    ASSERT_EQ(w.bookings.size(), 1u);
    const mem::Booking& b = w.bookings[0];
    EXPECT_EQ(b.date, "2026-01-19");
    EXPECT_EQ(b.resurs, "Berg Bo (ssk)");
    EXPECT_EQ(b.langd, "30");
    EXPECT_EQ(b.besokstyp, "Planerat besök");
    EXPECT_EQ(b.kommentar, comment);
    EXPECT_TRUE(said("Hittad: 9:00 (Måndag  2026-01-19) — dubbelklickar..."));
    EXPECT_TRUE(said("Kommentar: 23 tecken"));
    EXPECT_FALSE(said_part("Ont i magen"));
    EXPECT_EQ(statuses.back(), "Bokning klar!");

    // Another day of the same week, and a later week's record.
    ASSERT_TRUE(cal.book_and_fill(find("2026-01-21", "Andersson Anna (läk)"), "20", "Nybesök"));
    ASSERT_TRUE(cal.book_and_fill(find("2026-01-28", "Andersson Anna (läk)")));
    ASSERT_EQ(w.bookings.size(), 3u);
    EXPECT_EQ(w.bookings[1].date, "2026-01-21");
    EXPECT_EQ(w.bookings[1].besokstyp, "Nybesök");
    EXPECT_EQ(w.bookings[2].date, "2026-01-28");
    EXPECT_EQ(w.bookings[2].resurs, "Andersson Anna (läk)");
    // The weekday search leaves the from-date at the booked day; the boxes as they were.
    EXPECT_EQ(w.date_edit->value, "2026-01-28");
    EXPECT_EQ(w.ticked(), (std::vector<bool>{true, true, true, true, true, false, false}));
}

TEST_F(BookTest, ADialogThatStaysIsNotASuccess) {
    window->dialog_stays = true;
    EXPECT_FALSE(cal.book_and_fill(find("2026-01-21", "Andersson Anna (läk)")));
    EXPECT_EQ(statuses.back(), "Bokningen bekräftades inte — bokningsdialogen är kvar");
    EXPECT_FALSE(said_part("Bokning skickad"));
}

TEST_F(BookTest, AReadOnlyLengthIsSkipped) {
    window->length_read_only = true;
    EXPECT_TRUE(cal.book_and_fill(find("2026-01-21", "Andersson Anna (läk)"), "45"));
    EXPECT_TRUE(said("Längd-fältet är readonly — skippar"));
    ASSERT_EQ(window->bookings.size(), 1u);
    EXPECT_EQ(window->bookings[0].langd, "20");
}

TEST_F(BookTest, AFieldThatFailedStopsBeforeBoka) {
    struct Case {
        const char* what;
        std::function<void(mem::CalendarWindow&)> arrange;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"visit type missing", [](mem::CalendarWindow& w) { w.visit_type_missing = true; },
         {"'Planerat besök' ej funnet i ComboBox aid=1505", "Kunde inte välja besökstyp 'Planerat besök'",
          "Avbryter före Boka: Besökstyp kunde inte fyllas i"}},
        {"length refused",
         [](mem::CalendarWindow& w) { w.on_dialog = [](mem::Node& d) { d.kids[0]->failing = {Pat::Value}; }; },
         {"Kunde inte sätta Längd: Value failed", "Avbryter före Boka: Längd kunde inte fyllas i"}},
        {"comment refused",
         [](mem::CalendarWindow& w) { w.on_dialog = [](mem::Node& d) { d.kids[2]->read_only = true; }; },
         {"Kunde inte sätta Kommentar: read-only", "Avbryter före Boka: Kommentar kunde inte fyllas i"}},
        // A control of another type under a fixed id is not the dialog's field.
        {"length of the wrong type",
         [](mem::CalendarWindow& w) { w.on_dialog = [](mem::Node& d) { d.kids[0]->type_ = ct::Button; }; },
         {"Bokningsdialog öppnades inte (timeout)"}},
        {"visit type of the wrong type",
         [](mem::CalendarWindow& w) { w.on_dialog = [](mem::Node& d) { d.kids[1]->type_ = ct::Edit; }; },
         {"ComboBox aid=1505 ej funnen", "Avbryter före Boka: Besökstyp kunde inte fyllas i"}},
        {"comment of the wrong type",
         [](mem::CalendarWindow& w) { w.on_dialog = [](mem::Node& d) { d.kids[2]->type_ = ct::ComboBox; }; },
         {"Kunde inte sätta Kommentar: fältet saknas", "Avbryter före Boka: Kommentar kunde inte fyllas i"}},
    };
    for (const Case& c : cases) {
        auto& w = *window;
        w.visit_type_missing = false;
        w.on_dialog = nullptr;
        if (w.dialog) {
            w.dialog->remove();
            w.dialog = nullptr;
        }
        c.arrange(w);
        statuses.clear();
        EXPECT_FALSE(cal.book_and_fill(find("2026-01-21", "Andersson Anna (läk)"), "20", "Planerat besök", "x"))
            << c.what;
        EXPECT_TRUE(w.bookings.empty()) << c.what;
        EXPECT_FALSE(said("Klickar Boka...")) << c.what;
        for (const std::string& s : c.said) EXPECT_TRUE(said(s)) << c.what << ": " << s;
    }
}

TEST_F(BookTest, NoMatchOrSeveralMatchesClicksNothing) {
    auto& w = *window;
    TimeRecord other = find("2026-01-21", "Andersson Anna (läk)");
    other.time = "11:00";
    EXPECT_FALSE(cal.book_time(other));
    EXPECT_EQ(statuses.back(), "Tid '11:00' (Onsdag  2026-01-21) ej hittad i aktuell vy");
    TimeRecord wrong_resource = find("2026-01-21", "Andersson Anna (läk)");
    wrong_resource.description = "Nybesök; Ceder Cecilia (läk)";
    EXPECT_FALSE(cal.book_time(wrong_resource));

    // Two entries alike in the view: ambiguous.
    w.btn_sok->on_invoke = [&, inner = w.btn_sok->on_invoke](mem::Node& n) {
        inner(n);
        auto dup = w.list_tider->add(ct::ListItem, "9:00", "", {400, 800, 500, 816});
        dup->with({Pat::Legacy});
        dup->description = "Nybesök; Andersson Anna (läk)";
    };
    EXPECT_FALSE(cal.book_time(find("2026-01-21", "Andersson Anna (läk)")));
    EXPECT_EQ(statuses.back(), "Tid '9:00' (Onsdag  2026-01-21) finns 2 gånger i aktuell vy — bokar inte");
    EXPECT_TRUE(world.scene.pointer->events.empty());
}

TEST_F(BookTest, AWeekendRecordIsBookedOnlyFromTheCurrentView) {
    auto& w = *window;
    TimeRecord sat;
    sat.time = "10:00";
    sat.date = "Lördag  2026-01-24";
    sat.description = "Egen bokning; Berg Bo (ssk)";
    const int searches = w.searches;
    EXPECT_FALSE(cal.book_time(sat));
    EXPECT_EQ(w.searches, searches);  // nothing searched anew
    // A view that holds the Saturday: booked from it.
    w.boxes[5]->toggle_state = 1;
    w.date_edit->value = "2026-01-19";
    ASSERT_TRUE(cal.search());
    EXPECT_TRUE(cal.book_time(sat));
    EXPECT_EQ(w.dialog_slot->date, "2026-01-24");
}

TEST_F(CalTest, EntriesWithoutADateAreTheSearchedDayOnlyRightAfterItsSearch) {
    mem::CalendarOptions o;
    o.date_headers = false;
    o.from_date = "2026-01-19";
    auto& w = open(same_hour(), o);
    ASSERT_TRUE(cal.connect());
    auto t = cal.search_weeks(1);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(cal.book_time(t[2]));  // Wednesday's, after its own weekday search
    EXPECT_EQ(w.dialog_slot->date, "2026-01-21");

    // Week by week, undated entries are no day in particular.
    mem::CalendarWorld other;
    TCCalendar c2(other.services());
    o.weekday_boxes = false;
    mem::CalendarWindow w2(other, same_hour(), o);
    ASSERT_TRUE(c2.connect());
    auto t2 = c2.search_weeks(1);
    ASSERT_EQ(t2.size(), 4u);
    EXPECT_EQ(t2[0].date, "");
    TimeRecord dated = t2[2];
    dated.date = "Onsdag  2026-01-21";
    EXPECT_FALSE(c2.book_time(dated));
    EXPECT_FALSE(w2.dialog);
}

TEST_F(CalTest, DoubleClickFallsBackToSelectAndEnterAndStopsAtTheFailSafe) {
    mem::CalendarOptions o;
    o.from_date = "2026-01-19";
    auto& w = open(same_hour(), o);
    ASSERT_TRUE(cal.connect());
    auto t = cal.search_weeks(1);
    ASSERT_EQ(t.size(), 3u);
    // The user threw the pointer into a corner: no further method.
    world.scene.pointer->fail_safe = true;
    EXPECT_FALSE(cal.book_time(t[2]));
    EXPECT_EQ(statuses.back(), "Syntetisk inmatning avbruten (fail-safe) för 9:00");
    EXPECT_EQ(std::count(world.keys->events.begin(), world.keys->events.end(), "enter"), 0);

    // An entry without a point to aim at: selected and Enter pressed.
    world.scene.pointer->fail_safe = false;
    auto target = [&] { return w.entry("2026-01-21", "9:00", "Andersson Anna (läk)"); };
    w.btn_sok->on_invoke = [&, inner = w.btn_sok->on_invoke](mem::Node& n) {
        inner(n);
        if (auto e = target()) e->rect_ = {};
    };
    EXPECT_TRUE(cal.book_time(t[2]));
    EXPECT_TRUE(said("Dubbelklick (mus) FEL: tom rektangel"));
    EXPECT_TRUE(said("Select+Enter på 9:00 (Onsdag  2026-01-21)"));
    EXPECT_EQ(world.keys->events.back(), "enter");
    EXPECT_TRUE(target()->selected);
}

}  // namespace
}  // namespace omb::ehr::test
