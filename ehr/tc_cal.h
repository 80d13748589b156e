// TCCalendar: the EHR calendar's free-time search panel ("Sök tider"). It
// finds the calendar window, recognises its three lists by the names of their
// entries (their automation ids change from run to run), sets time types,
// resources, the from-date and the weekday boxes, searches and pages, reads
// the free times, searches several weeks weekday by weekday, and books a
// time through the booking dialog drawn inside the calendar window.
// Every message goes through the status function.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ehr/cal_services.h"
#include "ehr/tc_uia.h"

namespace omb::ehr {

// One free time of the result view.
struct TimeRecord {
    std::string time;
    int item_index = 0;
    std::optional<std::string> description, value;
    std::optional<std::string> tidstyp, resurs;  // only when the description holds "; "
    std::string date;
    int duration = 20;
    std::optional<int> week;  // set by a search over weeks
};

// A booking entry's fields in the order they came, "Resurs" first.
struct BookingRecord {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::string* get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
};

using StatusCallback = std::function<void(const std::string&)>;

class TCCalendar {
public:
    explicit TCCalendar(CalendarServices services, StatusCallback status_callback = {}, std::ostream* out = nullptr);

    inline static const std::vector<std::string> SKIP_NAMES = {"Lodrät", "Vågrät"};
    static const std::vector<std::string>& _TIDSTYP_KEYWORDS();
    static const std::vector<std::string>& _RESURS_KEYWORDS();
    static const std::map<std::string, int>& _WEEKDAY_CB_MAP();

    bool connect();
    bool connected();
    std::vector<std::string> get_tidstyper() const;
    std::vector<std::string> get_resurser() const;
    int select_tidstyper(const std::vector<std::string>& names);
    int select_resurser(const std::vector<std::string>& names);
    bool set_from_date(const std::optional<std::string>& date_str = std::nullopt);
    bool search();
    bool navigate_forward();
    bool navigate_back();
    bool activate();
    // Today on the calendar's clock.
    LocalDate today() { return services_.clock->today(); }

    std::vector<TimeRecord> read_times();
    std::vector<TimeRecord> search_weeks(int weeks = 4);
    bool book_time(const TimeRecord& time_entry);
    bool book_and_fill(const TimeRecord& time_entry, const std::string& langd = "20",
                       const std::string& besokstyp = "Planerat besök",
                       const std::optional<std::string>& kommentar = std::nullopt);

    // "tidstyper", "resurser", "tider" or "unknown"; no count: the children could not be read.
    std::string _classify_list(Element& list, std::optional<size_t> child_count);
    static void _calc_durations(std::vector<TimeRecord>& records);
    std::string _read_from_date();
    std::optional<LocalDate> _parse_edit_date();
    void _save_weekday_states();
    void _restore_weekday_states();
    bool _set_single_weekday(int target_idx);
    Status _invoke_button(Element& control);

    ElementPtr _find_dialog_control(const Opt& auto_id, const Opt& name = {}, const Opt& control_type = {},
                                    double timeout = 3, bool partial = false);
    ElementPtr _wait_for_dialog_control(const Opt& auto_id, const Opt& name = {}, const Opt& control_type = {},
                                        double timeout = 8);
    bool _click_dialog_button(const std::string& name, double timeout = 5);
    bool _select_dialog_combobox(const std::string& auto_id, const std::string& value, bool partial = true);

    std::uint32_t cal_hwnd = 0;
    ElementPtr cal_win;
    ElementPtr list_tidstyper, list_resurser, list_tider;
    ElementPtr btn_sok, btn_framat, btn_bakat;
    ElementPtr edit_from_date;
    int _current_week = 0;
    std::map<int, ElementPtr> _weekday_cbs;
    std::map<int, bool> _weekday_saved;
    std::vector<std::pair<std::string, ElementPtr>> _tidstyp_items, _resurs_items;

private:
    struct Restore;
    struct ViewEntry {
        TimeRecord record;
        ElementPtr element;
    };
    void status(const std::string& text) const;
    void print(const std::string& text) const;
    Clock& clk() { return *services_.clock; }
    std::optional<std::uint32_t> _find_calendar_hwnd();
    void _scan_controls(const std::vector<ElementPtr>& controls);
    void _check_date_edit(const ElementPtr& e);
    void _check_weekday_cb(const ElementPtr& e);
    bool _find_date_edit();
    bool _activate_search_panel(const std::vector<ElementPtr>& controls);
    std::vector<std::pair<std::string, ElementPtr>> _read_list_items(Element& list);
    int _multi_select(const std::vector<std::pair<std::string, ElementPtr>>& items,
                      const std::vector<std::string>& names);
    bool _set_date_keyboard(const std::string& date);
    Status _click(Element& e, bool twice);
    std::vector<ViewEntry> _read_view();
    std::vector<TimeRecord> _search_weekdays(int weeks);
    std::vector<TimeRecord> _search_weeks_legacy(int weeks);
    void _page_back_to_start();
    bool _double_click_item(Element& item, const std::string& time, const std::string& date_text);
    size_t weekday_boxes() const;
    std::map<int, bool> read_weekday_ticks();

    CalendarServices services_;
    StatusCallback status_;
    std::ostream* out_;
    bool _connected = false;
};

// Puts the calendar back on every way out, an exception included: the view
// paged back to the searched week, the weekday ticks as saved, and the
// from-date when one is given. Each step runs whatever the others did.
struct TCCalendar::Restore {
    TCCalendar& c;
    std::optional<std::string> date;
    bool boxes = true;
    bool paging = true;
    bool pending = true;
    template <class F>
    static void quietly(F&& f) noexcept {
        try {
            f();
        } catch (...) {
        }
    }
    void run() noexcept {
        if (!pending) return;
        pending = false;
        if (paging) quietly([&] { c._page_back_to_start(); });
        if (boxes) quietly([&] { c._restore_weekday_states(); });
        if (date) quietly([&] { c.set_from_date(*date); });
    }
    ~Restore() { run(); }
};

// A booking entry of the EHR: "Resurs" is its name; each "key: value" field
// of its description (fields separated by ";") adds its key.
BookingRecord _parse_booking_description(const std::string& name, const std::string& description);
// The patient's bookings from the main window's booking view (list 1691).
std::vector<BookingRecord> read_patient_bookings(TCUIA* tc_uia, double timeout = 5);
// Today's times of the current result view in clock order ("9:30" before "10:00").
std::vector<TimeRecord> read_todays_agenda(TCCalendar* tc_cal, const std::string& resurs_name = "");
std::vector<TimeRecord> read_todays_agenda_from_bookings(TCUIA* tc_uia, const std::string& resurs_name = "",
                                                         double timeout = 5);

}  // namespace omb::ehr
