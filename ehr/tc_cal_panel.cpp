// TCCalendar: the search panel's controls: the list classifier, pressing,
// selecting entries, the from-date, searching, paging and the weekday boxes.
#include <algorithm>

#include "ehr/cal_dates.h"
#include "ehr/tc_cal.h"

namespace omb::ehr {

namespace {

bool skip_name(const std::string& trimmed) {
    return std::find(TCCalendar::SKIP_NAMES.begin(), TCCalendar::SKIP_NAMES.end(), trimmed) !=
           TCCalendar::SKIP_NAMES.end();
}

std::string text_or(const Result<std::string>& r) { return r ? *r : std::string(); }

bool contains_any(const std::string& folded, const std::vector<std::string>& keys) {
    for (const std::string& k : keys)
        if (folded.find(k) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string TCCalendar::_classify_list(Element& list, std::optional<size_t> child_count) {
    // Children that cannot be read tell nothing: such a list is never taken for the found times.
    if (!child_count) return "unknown";
    if (*child_count == 0) return "tider";
    auto kids = list.children();
    if (!kids) return "unknown";
    std::vector<std::string> sample;
    for (size_t i = 0; i < kids->size() && i < 10; ++i) {
        auto name = (*kids)[i]->name();
        if (!name) return "unknown";
        std::string t = cal::trim(*name);
        if (t.empty() || skip_name(t)) continue;
        sample.push_back(fold_case(t));
    }
    if (sample.empty()) return "tider";
    int types = 0, resources = 0, times = 0, parens = 0;
    for (const std::string& n : sample) {
        types += contains_any(n, _TIDSTYP_KEYWORDS());
        resources += contains_any(n, _RESURS_KEYWORDS());
        times += cal::is_clock_time(n) || cal::has_iso(n);
        parens += n.find('(') != std::string::npos;
    }
    if (times > types && times > resources) return "tider";
    if (types > resources) return "tidstyper";
    if (resources > 0) return "resurser";
    if (parens > 0.3 * static_cast<double>(sample.size())) return "resurser";
    return "unknown";
}

bool TCCalendar::_activate_search_panel(const std::vector<ElementPtr>& controls) {
    static const char* const types[] = {ct::Button, ct::MenuItem, ct::TabItem, ct::ListItem, ct::TreeItem,
                                        ct::CheckBox};
    struct Candidate {
        ElementPtr e;
        std::string name, type, aid;
    };
    std::vector<Candidate> candidates;
    for (const ElementPtr& e : controls) {
        auto name = e->name();
        auto type = e->control_type();
        if (!name || !type || !contains_folded(*name, "sök tider")) continue;
        if (std::none_of(std::begin(types), std::end(types), [&](const char* t) { return *type == t; })) continue;
        candidates.push_back({e, *name, *type, text_or(e->automation_id())});
    }
    if (candidates.empty()) {
        status("Kunde inte hitta 'Sök tider'-panelknapp");
        return false;
    }
    // The panel's own control has no automation id; the search button inside it a numeric one.
    auto blank = std::find_if(candidates.begin(), candidates.end(),
                              [](const Candidate& c) { return cal::trim(c.aid).empty(); });
    const Candidate& c = blank != candidates.end() ? *blank : candidates.front();
    if (blank != candidates.end())
        status("Aktiverar '" + c.name + "' (" + c.type + ", tom aid)...");
    else
        status("Aktiverar '" + c.name + "' (" + c.type + ", aid=" + c.aid + ")...");
    (void)_invoke_button(*c.e);
    clk().sleep_seconds(1.5);
    return true;
}

Status TCCalendar::_click(Element& e, bool twice) {
    if (!services_.pointer) return fail("ingen syntetisk inmatning");
    auto r = e.bounds();
    if (!r) return r.err();
    if (r->empty()) return fail("tom rektangel");
    return twice ? services_.pointer->double_click(r->centre_x(), r->centre_y())
                 : services_.pointer->click(r->centre_x(), r->centre_y());
}

Status TCCalendar::_invoke_button(Element& control) {
    auto p = control.invoke_pattern();
    if (p && *p) {
        Status st = (*p)->invoke();
        if (st) return st;
    }
    return _click(control, false);
}

std::vector<std::pair<std::string, ElementPtr>> TCCalendar::_read_list_items(Element& list) {
    std::vector<std::pair<std::string, ElementPtr>> out;
    auto kids = list.children();
    if (!kids) return out;
    for (const ElementPtr& k : *kids) {
        auto type = k->control_type();
        auto name = k->name();
        if (!type || !name) break;
        std::string t = cal::trim(*name);
        if (*type != ct::ListItem || t.empty() || skip_name(t)) continue;
        out.emplace_back(t, k);
    }
    return out;
}

std::vector<std::string> TCCalendar::get_tidstyper() const {
    std::vector<std::string> out;
    for (const auto& [name, e] : _tidstyp_items) out.push_back(name);
    return out;
}

std::vector<std::string> TCCalendar::get_resurser() const {
    std::vector<std::string> out;
    for (const auto& [name, e] : _resurs_items) out.push_back(name);
    return out;
}

int TCCalendar::select_tidstyper(const std::vector<std::string>& names) { return _multi_select(_tidstyp_items, names); }

int TCCalendar::select_resurser(const std::vector<std::string>& names) { return _multi_select(_resurs_items, names); }

int TCCalendar::_multi_select(const std::vector<std::pair<std::string, ElementPtr>>& items,
                              const std::vector<std::string>& names) {
    int selected = 0;
    for (const std::string& wanted : names) {
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const auto& item) { return contains_folded(item.first, wanted); });
        if (it == items.end()) {
            status("Ej hittad: '" + wanted + "'");
        } else {
            Element& e = *it->second;
            Status st;
            auto p = e.selection_item_pattern();
            if (!p)
                st = p.err();
            else if (*p)
                st = selected == 0 ? (*p)->select() : (*p)->add_to_selection();
            else
                st = e.client_select();
            if (st) {
                ++selected;
                clk().sleep_seconds(0.1);
            } else {
                status("Select FEL '" + it->first + "': " + st.error());
            }
        }
        clk().sleep_seconds(0.05);
    }
    return selected;
}

bool TCCalendar::_find_date_edit() {
    if (!cal_win) return false;
    (void)cal_win->walk_descendants([&](const ElementPtr& e) {
        auto type = e->control_type();
        if (type && *type == ct::Edit) _check_date_edit(e);
        return !edit_from_date;
    });
    return edit_from_date != nullptr;
}

bool TCCalendar::_set_date_keyboard(const std::string&) {
    status("Inget datumfält — datum ej satt");
    return false;
}

bool TCCalendar::set_from_date(const std::optional<std::string>& date_str) {
    const std::string date = date_str ? *date_str : cal::iso(clk().today());
    if (!edit_from_date) {
        status("Datumfält ej hittat — försöker hitta...");
        if (!_find_date_edit()) {
            status("Kunde inte hitta datumfält — försöker via tangentbord");
            return _set_date_keyboard(date);
        }
    }
    auto p = edit_from_date->value_pattern();
    if (p && *p && (*p)->set_value(date)) {
        clk().sleep_seconds(0.2);
        status("Datum satt: " + date);
        return true;
    }
    // The field refused the value: type it in.
    auto step = [&]() -> Status {
        if (Status s = _click(*edit_from_date, false); !s) return s;
        clk().sleep_seconds(0.2);
        if (!services_.keys) return fail("inget tangentbord");
        if (Status s = services_.keys->chord({"ctrl", "a"}); !s) return s;
        clk().sleep_seconds(0.1);
        for (size_t i = 0; i < date.size(); ++i) {
            if (Status s = services_.keys->type_text(date.substr(i, 1)); !s) return s;
            clk().sleep_seconds(0.02);
        }
        clk().sleep_seconds(0.1);
        return {};
    };
    if (Status s = step(); !s) {
        status("Datumfel: " + s.error());
        return false;
    }
    status("Datum satt (tangentbord): " + date);
    return true;
}

std::optional<LocalDate> TCCalendar::_parse_edit_date() {
    if (!edit_from_date) return std::nullopt;
    auto p = edit_from_date->value_pattern();
    if (!p || !*p) return std::nullopt;
    auto v = (*p)->value();
    if (!v) return std::nullopt;
    std::string t = cal::trim(*v);
    if (!cal::has_iso(t)) return std::nullopt;
    return cal::first_iso_date(t);
}

std::string TCCalendar::_read_from_date() {
    if (!edit_from_date) return "";
    auto p = edit_from_date->value_pattern();
    if (!p || !*p) return "";
    auto v = (*p)->value();
    if (!v) return "";
    std::string t = cal::trim(*v);
    if (!cal::is_iso(t)) return *v;
    auto d = cal::first_iso_date(t);
    if (!d) return "";
    return std::string(cal::weekday_name(cal::weekday(*d))) + "  " + t;
}

bool TCCalendar::search() {
    if (!btn_sok) {
        status("Sök tider-knapp saknas");
        return false;
    }
    if (Status s = _invoke_button(*btn_sok); !s) {
        status("Sök tider FEL: " + s.error());
        return false;
    }
    clk().sleep_seconds(2.0);
    status("Sökning klar");
    return true;
}

bool TCCalendar::navigate_forward() {
    if (!btn_framat || !_invoke_button(*btn_framat)) return false;
    clk().sleep_seconds(1.5);
    ++_current_week;
    return true;
}

bool TCCalendar::navigate_back() {
    if (!btn_bakat || !_invoke_button(*btn_bakat)) return false;
    clk().sleep_seconds(1.5);
    --_current_week;
    return true;
}

bool TCCalendar::activate() {
    if (!cal_hwnd || !services_.windows) return false;
    if (!services_.windows->activate(cal_hwnd)) return false;
    clk().sleep_seconds(0.2);
    return true;
}

void TCCalendar::_save_weekday_states() { _weekday_saved = read_weekday_ticks(); }

std::map<int, bool> TCCalendar::read_weekday_ticks() {
    std::map<int, bool> out;
    for (const auto& [idx, box] : _weekday_cbs) {
        bool ticked = true;  // a box that cannot be read counts as ticked
        auto t = box->toggle_pattern();
        if (t && *t) {
            if (auto s = (*t)->state()) ticked = *s == 1;
        } else if (t) {
            auto l = box->legacy_pattern();
            if (l && *l)
                if (auto s = (*l)->state()) ticked = (*s & 16) != 0;
        }
        out[idx] = ticked;
    }
    return out;
}

void TCCalendar::_restore_weekday_states() {
    for (const auto& [idx, ticked] : _weekday_saved) {
        auto box = _weekday_cbs.find(idx);
        if (box == _weekday_cbs.end()) continue;
        auto t = box->second->toggle_pattern();
        if (!t || !*t) continue;
        auto s = (*t)->state();
        if (!s || (*s == 1) == ticked) continue;
        (void)(*t)->toggle();
        clk().sleep_seconds(0.1);
    }
}

bool TCCalendar::_set_single_weekday(int target_idx) {
    for (const auto& [idx, box] : _weekday_cbs) {
        auto t = box->toggle_pattern();
        if (!t || !*t) continue;
        auto s = (*t)->state();
        if (!s) continue;
        const bool want = idx == target_idx;
        if ((*s == 1) == want) continue;
        (void)(*t)->toggle();
        clk().sleep_seconds(0.1);
    }
    // Alone, or the view would mix other days into the target's.
    if (!_weekday_cbs.count(target_idx)) return false;
    for (const auto& [idx, ticked] : read_weekday_ticks())
        if (ticked != (idx == target_idx)) return false;
    return true;
}

size_t TCCalendar::weekday_boxes() const {
    size_t n = 0;
    for (int d = 0; d < 5; ++d) n += _weekday_cbs.count(d);
    return n;
}

}  // namespace omb::ehr
