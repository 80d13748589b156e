// A scripted EHR calendar window for tests: the free-time search panel with
// its three lists (each with its "Lodrät"/"Vågrät" scroll bars), the search
// and paging buttons, the from-date field and the weekday boxes. A search
// fills the list of found times from a slot table for the from-date's week
// and the ticked weekdays; paging moves the view by seven days; a double
// click on a time opens the booking dialog inside the window, whose "Boka"
// records what it books.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ehr/memory_windows.h"

namespace omb::ehr::mem {

struct Slot {
    std::string date, time, tidstyp, resurs;
};

struct Booking {
    std::string date, time, tidstyp, resurs, langd, besokstyp, kommentar;
};

struct CalendarOptions {
    bool panel_open = true;            // else the "Sök tider" tab opens it
    bool panel_opens_on_press = true;
    bool date_headers = true;          // the list writes a header before each day's times
    bool weekday_boxes = true;
    std::string from_date = "2026-01-14";
    std::string title = "Kalender - Tidbok";
    std::string class_name = "DyalogCalendar";
    std::uint32_t pid = 4242;
    Rect rect{0, 0, 1000, 900};
    std::vector<std::string> time_types = {"Planerat mottagningsbesök", "Egen bokning", "Jourläkare",
                                           "Sammadagstider", "Nybesök", "Telefontid"};
    std::vector<std::string> resources = {"Andersson Anna (läk)", "Berg Bo (ssk)", "Ceder Cecilia (läk)"};
    std::vector<std::string> visit_types = {"Planerat besök", "Nybesök", "Telefonkontakt"};
};

class CalendarWindow {
public:
    CalendarWindow(CalendarWorld& world, std::vector<Slot> slots, CalendarOptions options = {});

    NodePtr window;
    std::uint32_t id = 0;
    NodePtr panel_tab, panel;
    NodePtr list_tidstyper, list_resurser, list_tider;
    NodePtr btn_sok, btn_framat, btn_bakat, date_edit;
    std::array<NodePtr, 7> boxes;  // Monday first

    std::vector<Slot> slots;
    std::vector<Booking> bookings;
    int searches = 0, panel_presses = 0, offset_weeks = 0;
    std::string searched_from;  // the from-date of the last search

    // Switches.
    bool dialog_stays = false, length_read_only = false, visit_type_missing = false;
    std::function<void()> before_search;  // runs at each search (a test may throw from it)
    std::function<void(Node&)> on_dialog;  // runs when the booking dialog has opened

    NodePtr dialog;
    std::optional<Slot> dialog_slot;

    void open_panel();
    // The time entry of a slot in the current view, or empty.
    NodePtr entry(const std::string& date, const std::string& time, const std::string& resurs) const;
    std::vector<bool> ticked() const;

private:
    void run_search();
    void render();
    void open_dialog(const Slot& s);
    NodePtr add_list(const std::string& name, Rect r, const std::vector<std::string>& items);

    CalendarWorld& world_;
    CalendarOptions options_;
    struct Shown {
        Slot slot;
        NodePtr node;
    };
    std::vector<Shown> shown_;
};

}  // namespace omb::ehr::mem
