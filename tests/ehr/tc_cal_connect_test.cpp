// The calendar window search, connecting, the list classifier and the panel's controls.
#include "cal_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

TEST_F(CalTest, ListsAreClassifiedByTheirEntries) {
    struct Case {
        std::vector<std::string> names;
        const char* want;
    };
    const std::vector<Case> cases = {
        {{}, "tider"},
        {{"Lodrät", "Vågrät"}, "tider"},
        {{"Planerat mottagningsbesök", "Egen bokning", "Jourläkare", "Sammadagstider"}, "tidstyper"},
        {{"Andersson Anna (läk)", "Berg Bo (ssk)", "Planerat besök"}, "resurser"},
        // As many time types as resources, at least one: resources.
        {{"Nybesök", "Ceder Cecilia (läk)"}, "resurser"},
        {{"Måndag 2026-01-19", "9:30", "10:00", "Telefontid"}, "tider"},
        // One name in three with "(": scroll bars are not in the sample.
        {{"Lodrät", "Vågrät", "Dahl (x)", "Ek", "Falk"}, "resurser"},
        {{"Dahl (x)", "Ek", "Falk", "Gran"}, "unknown"},
        // Only the first ten children are sampled.
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "Holm (läk)", "Is (ssk)"}, "unknown"},
    };
    mem::Scene& s = world.scene;
    auto w = s.add_window("Dyalog", "Kalender", {0, 0, 500, 500});
    for (const Case& c : cases) {
        auto list = w->add(ct::List, "", "");
        for (const std::string& n : c.names) list->add(ct::ListItem, n, "");
        EXPECT_EQ(cal._classify_list(*list, list->kids.size()), c.want) << ::testing::PrintToString(c.names);
    }
    // Children that cannot be read: never the list of found times.
    auto unreadable = w->add(ct::List, "", "");
    EXPECT_EQ(cal._classify_list(*unreadable, std::nullopt), "unknown");
    unreadable->add(ct::ListItem, "9:30", "")->unreadable = true;
    EXPECT_EQ(cal._classify_list(*unreadable, 1), "unknown");
}

TEST_F(CalTest, CalendarWindowMustBeTheEhrsLargestAndBigEnough) {
    auto& ws = *world.windows;
    mem::Scene& s = world.scene;
    auto ehr = s.add_window("DyalogMDIClass", "TakeCare - Journal", {0, 0, 1200, 900});
    ws.add(ehr, 100);
    // Another program's calendar, larger: never taken.
    ws.add(s.add_window("gnome-calendar", "Kalender", {0, 0, 1900, 1000}), 200);
    ws.add(s.add_window("DyalogCal", "Kalender", {0, 0, 100, 600}), 100);  // 100 wide: too small
    ws.add(s.add_window("DyalogCal", "Kalender", {0, 0, 900, 800}), 100, false);  // not visible
    ws.add(s.add_window("Exporter", "TakeCare kalender export", {0, 0, 800, 600}), 500);  // not the EHR's
    EXPECT_FALSE(cal.connect());
    EXPECT_EQ(statuses.back(), "Inget kalenderfönster hittades — öppna med Ctrl+4");

    // A class of its own, but its process owns the EHR window.
    auto owned = s.add_window("CalendarFrame", "Tidbok kalender", {0, 0, 400, 300});
    std::uint32_t owned_id = ws.add(owned, 100);
    auto cls = s.add_window("DyalogCal", "KALENDER", {0, 0, 101, 101});
    ws.add(cls, 300);
    EXPECT_FALSE(cal.connect());  // no panel in either
    EXPECT_EQ(cal.cal_hwnd, owned_id);
    EXPECT_EQ(ws.activations, (std::vector<std::uint32_t>{owned_id}));
}

TEST_F(CalTest, ConnectFindsThePanelAndReportsIt) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    EXPECT_TRUE(cal.connected());
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Kalender: 31 UIA-kontroller (försök 1)",
                            "Datumfält hittat: aid=1033, värde=2026-01-14",
                            "Listor hittade: tidstyper, resurser, tider",
                            "Kalender ansluten: 6 tidstyper, 3 resurser, checkboxar: Må,Ti,On,To,Fr,Lö,Sö",
                        }));
    EXPECT_TRUE(cal.list_tidstyper->same(*w.list_tidstyper));
    EXPECT_TRUE(cal.list_resurser->same(*w.list_resurser));
    EXPECT_TRUE(cal.list_tider->same(*w.list_tider));
    EXPECT_TRUE(cal.btn_sok->same(*w.btn_sok));  // the button with an id, not the panel's tab
    EXPECT_TRUE(cal.btn_framat->same(*w.btn_framat));
    EXPECT_TRUE(cal.btn_bakat->same(*w.btn_bakat));
    EXPECT_EQ(cal.get_resurser(), (std::vector<std::string>{"Andersson Anna (läk)", "Berg Bo (ssk)", "Ceder Cecilia (läk)"}));
    EXPECT_EQ(w.panel_presses, 0);

    world.scene.close_window(w.window);
    EXPECT_FALSE(cal.connected());
}

TEST_F(CalTest, ConnectPressesTheClosedPanelOnceAndRetries) {
    mem::CalendarOptions o;
    o.panel_open = false;
    auto& w = open({}, o);
    EXPECT_TRUE(cal.connect());
    EXPECT_EQ(w.panel_presses, 1);
    EXPECT_TRUE(said("Listkontroller saknas — försöker aktivera 'Sök tider'..."));
    EXPECT_TRUE(said("Aktiverar 'Sök tider' (TabItem, tom aid)..."));
    EXPECT_TRUE(said_part("(försök 2)"));

    // A panel that does not open: still one press over the three attempts.
    mem::CalendarWorld other;
    std::vector<std::string> st;
    TCCalendar c2(other.services(), [&](const std::string& s) { st.push_back(s); });
    o.panel_opens_on_press = false;
    mem::CalendarWindow w2(other, {}, o);
    EXPECT_FALSE(c2.connect());
    EXPECT_EQ(w2.panel_presses, 1);
    EXPECT_EQ(st.back(), "Hittade: inga. Saknas: ['tidstyper', 'resurser', 'tider']. Är 'Sök tider' öppet?");
    EXPECT_EQ(std::count(st.begin(), st.end(), "Listkontroller saknas — väntar och försöker igen..."), 2);
}

TEST_F(CalTest, MissingListsAreNamedInTheirOrder) {
    auto& w = open();
    w.list_resurser->remove();
    w.list_tider->add(ct::ListItem, "9:30", "")->unreadable = true;  // unreadable: unknown, not the found times
    EXPECT_FALSE(cal.connect());
    EXPECT_EQ(statuses.back(), "Hittade: ['tidstyper']. Saknas: ['resurser', 'tider']. Är 'Sök tider' öppet?");
}

TEST_F(CalTest, MultiSelectReplacesThenAdds) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    w.list_tidstyper->kids[2]->selected = true;  // "Planerat mottagningsbesök", from before
    EXPECT_EQ(cal.select_tidstyper({"JOUR", "saknas", "nybesök"}), 2);
    EXPECT_TRUE(said("Ej hittad: 'saknas'"));
    std::vector<bool> sel;
    for (auto& k : w.list_tidstyper->kids) sel.push_back(k->selected);
    EXPECT_EQ(sel, (std::vector<bool>{false, false, false, false, true, false, true, false}));
    EXPECT_EQ(cal.select_tidstyper({}), 0);
    EXPECT_TRUE(w.list_tidstyper->kids[4]->selected);

    // Without the SelectionItem pattern the client's own selection; a failure is reported.
    w.list_resurser->kids[2]->patterns.clear();
    w.list_resurser->kids[3]->failing = {Pat::SelectionItem};
    EXPECT_EQ(cal.select_resurser({"andersson", "berg"}), 1);
    EXPECT_EQ(w.list_resurser->kids[2]->client_selects, 1);
    EXPECT_TRUE(said("Select FEL 'Berg Bo (ssk)': SelectionItem failed"));
}

TEST_F(CalTest, FromDateIsSetTypedOrReported) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    EXPECT_TRUE(cal.set_from_date("2026-01-20"));
    EXPECT_EQ(w.date_edit->value, "2026-01-20");
    EXPECT_EQ(statuses.back(), "Datum satt: 2026-01-20");

    // The field refuses the value: the date is typed in, over what was there.
    w.date_edit->read_only = true;
    EXPECT_TRUE(cal.set_from_date());
    EXPECT_EQ(w.date_edit->value, "2026-01-15");  // today on the scene's clock
    EXPECT_EQ(statuses.back(), "Datum satt (tangentbord): 2026-01-15");
    ASSERT_EQ(world.keys->events.size(), 11u);
    EXPECT_EQ(world.keys->events[0], "ctrl+a");
    EXPECT_EQ(world.keys->events[1], "type:2");

    world.keys->fail_safe = true;
    EXPECT_FALSE(cal.set_from_date("2026-01-21"));
    EXPECT_EQ(statuses.back(), "Datumfel: fail-safe: pointer in a screen corner");

    cal.edit_from_date = nullptr;
    w.date_edit->value = "vecka 3";  // no longer looks like a date field
    EXPECT_FALSE(cal.set_from_date("2026-01-21"));
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 3, statuses.end()),
              (std::vector<std::string>{"Datumfält ej hittat — försöker hitta...",
                                        "Kunde inte hitta datumfält — försöker via tangentbord",
                                        "Inget datumfält — datum ej satt"}));
}

TEST_F(CalTest, FromDateIsReadAsDateOrText) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    struct Case {
        const char* value;
        const char* shown;
        std::optional<LocalDate> parsed;
    };
    const Case cases[] = {
        {"2026-01-14", "Onsdag  2026-01-14", LocalDate{2026, 1, 14}},
        {" 2026-01-18 ", "Söndag  2026-01-18", LocalDate{2026, 1, 18}},
        {"fr.o.m. 2026-01-19", "fr.o.m. 2026-01-19", LocalDate{2026, 1, 19}},
        {"2026-02-30", "", std::nullopt},
        {"vecka 3", "vecka 3", std::nullopt},
    };
    for (const Case& c : cases) {
        w.date_edit->value = c.value;
        EXPECT_EQ(cal._read_from_date(), c.shown) << c.value;
        EXPECT_EQ(cal._parse_edit_date(), c.parsed) << c.value;
    }
}

TEST_F(CalTest, SearchAndPagingPressTheirButtons) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    w.btn_sok->failing = {Pat::Invoke};  // the click reaches it
    EXPECT_TRUE(cal.search());
    EXPECT_EQ(w.searches, 1);
    EXPECT_EQ(statuses.back(), "Sökning klar");
    EXPECT_TRUE(cal.navigate_forward());
    EXPECT_TRUE(cal.navigate_forward());
    EXPECT_TRUE(cal.navigate_back());
    EXPECT_EQ(cal._current_week, 1);
    EXPECT_EQ(w.offset_weeks, 1);
    w.btn_bakat->failing = {Pat::Invoke};
    w.btn_bakat->rect_ = {};
    EXPECT_FALSE(cal.navigate_back());
    EXPECT_EQ(cal._current_week, 1);
    w.btn_sok->rect_ = {};
    EXPECT_FALSE(cal.search());
    EXPECT_EQ(statuses.back(), "Sök tider FEL: tom rektangel");
    cal.btn_sok = nullptr;
    EXPECT_FALSE(cal.search());
    EXPECT_EQ(statuses.back(), "Sök tider-knapp saknas");
    EXPECT_TRUE(cal.activate());
}

TEST_F(CalTest, WeekdayBoxesAreSavedSetAloneAndRestored) {
    auto& w = open();
    ASSERT_TRUE(cal.connect());
    w.boxes[5]->toggle_state = 1;  // Saturday ticked too
    cal._save_weekday_states();
    EXPECT_TRUE(cal._set_single_weekday(2));
    EXPECT_EQ(w.ticked(), (std::vector<bool>{false, false, true, false, false, false, false}));
    cal._restore_weekday_states();
    EXPECT_EQ(w.ticked(), (std::vector<bool>{true, true, true, true, true, true, false}));

    // A box without Toggle is read from its legacy state; it is left alone.
    w.boxes[1]->patterns = {Pat::Legacy};
    w.boxes[1]->legacy_state = 0;
    w.boxes[3]->failing = {Pat::Toggle};  // cannot be read: counts as ticked
    cal._save_weekday_states();
    EXPECT_EQ(cal._weekday_saved, (std::map<int, bool>{{0, true}, {1, false}, {2, true}, {3, true}, {4, true},
                                                       {5, true}, {6, false}}));
    // A target box that does not take the tick.
    w.boxes[2]->ignores_changes = true;
    w.boxes[2]->toggle_state = 0;
    EXPECT_FALSE(cal._set_single_weekday(2));
}

}  // namespace
}  // namespace omb::ehr::test
