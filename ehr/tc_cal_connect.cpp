// TCCalendar: finding the calendar window, connecting, scanning the panel's
// controls and classifying its lists.
#include "ehr/tc_cal.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "ehr/cal_dates.h"

namespace omb::ehr {

namespace {

const char* const kClasses[] = {"tidstyper", "resurser", "tider"};
const char* const kBoxNames[] = {"Må", "Ti", "On", "To", "Fr", "Lö", "Sö"};

// ['a', 'b'], the bracket-and-quote form of a list of names.
std::string bracketed(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
    return out + "]";
}

std::string join(const std::vector<std::string>& names, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? sep : "") + names[i];
    return out;
}

std::string text_or(const Result<std::string>& r) { return r ? *r : std::string(); }

}  // namespace

const std::vector<std::string>& TCCalendar::_TIDSTYP_KEYWORDS() {
    static const std::vector<std::string> k = {"besök", "bokning", "tid",      "jour",     "nybesök",
                                               "akut",  "telefon", "rond",     "hembesök", "drop"};
    return k;
}

const std::vector<std::string>& TCCalendar::_RESURS_KEYWORDS() {
    static const std::vector<std::string> k = {"(läk)", "(ssk)", "(sjuksköt)", "(psyk)", "(kur)",
                                               "(diet)", "(ft)",  "(at)",       "(usk)",  "(bma)"};
    return k;
}

const std::map<std::string, int>& TCCalendar::_WEEKDAY_CB_MAP() {
    static const std::map<std::string, int> m = {{"må", 0}, {"ti", 1}, {"on", 2}, {"to", 3},
                                                 {"fr", 4}, {"lö", 5}, {"sö", 6}};
    return m;
}

TCCalendar::TCCalendar(CalendarServices services, StatusCallback status_callback, std::ostream* out)
    : services_(std::move(services)), status_(std::move(status_callback)), out_(out ? out : &std::cout) {
    if (!services_.clock) services_.clock = std::make_shared<SteadyClock>();
}

void TCCalendar::status(const std::string& text) const {
    if (status_) status_(text);
}

void TCCalendar::print(const std::string& text) const { *out_ << text << "\n" << std::flush; }

std::optional<std::uint32_t> TCCalendar::_find_calendar_hwnd() {
    if (!services_.windows) return std::nullopt;
    auto listed = services_.windows->windows();
    if (!listed) return std::nullopt;
    // Processes that own an EHR window: their calendar may carry a class of its own.
    // A calendar window cannot vouch for itself by its title.
    std::set<std::uint32_t> ehr_pids;
    for (const WindowInfo& w : *listed)
        if (w.pid && is_ehr_window(w.class_name, w.title) && !contains_folded(w.title, "kalender"))
            ehr_pids.insert(w.pid);
    std::optional<std::uint32_t> best;
    long long best_area = 0;
    for (const WindowInfo& w : *listed) {
        if (!w.visible || !contains_folded(w.title, "kalender")) continue;
        if (w.rect.right - w.rect.left <= 100 || w.rect.bottom - w.rect.top <= 100) continue;
        // Another program's "Kalender" is never ours.
        if (!contains_folded(w.class_name, "dyalog") && !(w.pid && ehr_pids.count(w.pid))) continue;
        if (best && w.rect.area() <= best_area) continue;
        best = w.id;
        best_area = w.rect.area();
    }
    return best;
}

bool TCCalendar::connected() {
    return _connected && cal_hwnd && services_.windows && services_.windows->exists(cal_hwnd);
}

bool TCCalendar::connect() {
    auto hwnd = _find_calendar_hwnd();
    if (!hwnd) {
        status("Inget kalenderfönster hittades — öppna med Ctrl+4");
        return false;
    }
    _connected = false;
    cal_hwnd = *hwnd;
    (void)services_.windows->activate(cal_hwnd);
    clk().sleep_seconds(0.5);
    Result<ElementPtr> win = services_.desktop ? services_.desktop->element_of_window(cal_hwnd)
                                               : Result<ElementPtr>(fail("no desktop"));
    if (!win || !*win) {
        status("UIA-anslutning misslyckades: " + (win ? std::string("no element") : win.error()));
        return false;
    }
    cal_win = *win;

    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::vector<ElementPtr> controls;
        Status walk = cal_win->walk_descendants([&](const ElementPtr& e) {
            controls.push_back(e);
            return true;
        });
        if (!walk) {
            status("UIA-scan misslyckades: " + walk.error());
            clk().sleep_seconds(1.0);
            continue;
        }
        status("Kalender: " + std::to_string(controls.size()) + " UIA-kontroller (försök " +
               std::to_string(attempt) + ")");
        _scan_controls(controls);
        if (list_tidstyper && list_resurser && list_tider) break;
        if (attempt == 1 && !list_tidstyper) {
            status("Listkontroller saknas — försöker aktivera 'Sök tider'...");
            if (_activate_search_panel(controls)) {
                clk().sleep_seconds(1.5);
                continue;
            }
        }
        status("Listkontroller saknas — väntar och försöker igen...");
        clk().sleep_seconds(1.5);
    }

    const ElementPtr* slots[] = {&list_tidstyper, &list_resurser, &list_tider};
    std::vector<std::string> found, missing;
    for (int i = 0; i < 3; ++i) (*slots[i] ? found : missing).push_back(kClasses[i]);
    if (!missing.empty()) {
        status("Hittade: " + (found.empty() ? std::string("inga") : bracketed(found)) + ". Saknas: " +
               bracketed(missing) + ". Är 'Sök tider' öppet?");
        return false;
    }
    _tidstyp_items = _read_list_items(*list_tidstyper);
    _resurs_items = _read_list_items(*list_resurser);
    _connected = true;
    _current_week = 0;
    std::vector<std::string> boxes;
    for (const auto& [idx, box] : _weekday_cbs) boxes.push_back(kBoxNames[idx]);
    status("Kalender ansluten: " + std::to_string(_tidstyp_items.size()) + " tidstyper, " +
           std::to_string(_resurs_items.size()) + " resurser" +
           (boxes.empty() ? std::string() : ", checkboxar: " + join(boxes, ",")));
    return true;
}

void TCCalendar::_scan_controls(const std::vector<ElementPtr>& controls) {
    list_tidstyper = list_resurser = list_tider = nullptr;
    btn_sok = btn_framat = btn_bakat = nullptr;
    edit_from_date = nullptr;
    _weekday_cbs.clear();
    std::vector<std::pair<ElementPtr, std::optional<size_t>>> lists;
    std::vector<std::pair<ElementPtr, std::string>> search_candidates;
    for (const ElementPtr& e : controls) {
        auto type = e->control_type();
        if (!type) continue;
        if (*type == ct::List) {
            auto kids = e->children();
            lists.emplace_back(e, kids ? std::optional<size_t>(kids->size()) : std::nullopt);
        } else if (*type == ct::Button) {
            auto name = e->name();
            if (!name) continue;
            if (contains_folded(*name, "sök tider"))
                search_candidates.emplace_back(e, text_or(e->automation_id()));
            else if (!btn_framat && contains_folded(*name, "framåt"))
                btn_framat = e;
            else if (!btn_bakat && contains_folded(*name, "bakåt"))
                btn_bakat = e;
        } else if (*type == ct::Edit) {
            _check_date_edit(e);
        } else if (*type == ct::CheckBox) {
            _check_weekday_cb(e);
        }
    }
    for (const auto& [list, count] : lists) {
        std::string cls = _classify_list(*list, count);
        ElementPtr* slot = cls == "tidstyper" ? &list_tidstyper
                           : cls == "resurser" ? &list_resurser
                           : cls == "tider"    ? &list_tider
                                               : nullptr;
        if (slot && !*slot) *slot = list;
    }
    std::vector<std::string> found;
    const ElementPtr* slots[] = {&list_tidstyper, &list_resurser, &list_tider};
    for (int i = 0; i < 3; ++i)
        if (*slots[i]) found.push_back(kClasses[i]);
    if (!found.empty()) status("Listor hittade: " + join(found, ", "));
    for (const auto& [e, aid] : search_candidates) {
        if (!cal::trim(aid).empty()) {
            btn_sok = e;
            break;
        }
    }
    if (!btn_sok && !search_candidates.empty()) btn_sok = search_candidates.front().first;
}

void TCCalendar::_check_date_edit(const ElementPtr& e) {
    if (edit_from_date) return;
    auto p = e->value_pattern();
    if (!p || !*p) return;
    auto v = (*p)->value();
    if (!v) return;
    // Ten characters with "-" as the 5th and 8th: YYYY-MM-DD as the field shows it.
    const std::string& s = *v;
    if (code_points(s) != 10 || s.size() != 10 || s[4] != '-' || s[7] != '-') return;
    edit_from_date = e;
    status("Datumfält hittat: aid=" + text_or(e->automation_id()) + ", värde=" + s);
}

void TCCalendar::_check_weekday_cb(const ElementPtr& e) {
    auto name = e->name();
    if (!name) return;
    auto it = _WEEKDAY_CB_MAP().find(fold_case(cal::trim(*name)));
    if (it == _WEEKDAY_CB_MAP().end() || _weekday_cbs.count(it->second)) return;
    _weekday_cbs[it->second] = e;
}

}  // namespace omb::ehr
