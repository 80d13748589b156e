// TCCalendar: booking a found time: the entry is found again in the view by
// its time, day and description, double-clicked, and the booking dialog that
// opens inside the calendar window is filled and confirmed.
#include "ehr/cal_dates.h"
#include "ehr/tc_cal.h"

namespace omb::ehr {

namespace {

constexpr const char* kAidLangd = "1471";
constexpr const char* kAidBesokstyp = "1505";
constexpr const char* kAidKommentar = "1502";

}  // namespace

bool TCCalendar::book_time(const TimeRecord& entry) {
    if (!list_tider) return false;
    const std::string& target = entry.time;
    const std::string& date_text = entry.date;
    const auto date = cal::first_iso_date(date_text);
    // The day whose view the weekday search just produced: entries without a date are that day.
    std::optional<std::string> searched_day;
    if (weekday_boxes() >= 5 && date && cal::weekday(*date) < 5) {
        _save_weekday_states();
        Restore ticks_back{*this, std::nullopt, true, false};
        try {
            bool set = set_from_date(cal::iso(*date));
            clk().sleep_seconds(0.3);
            bool ticked = _set_single_weekday(cal::weekday(*date));
            clk().sleep_seconds(0.2);
            bool searched = search();
            clk().sleep_seconds(0.5);
            if (searched) _current_week = 0;
            if (set && ticked && searched) searched_day = cal::iso(*date);
        } catch (...) {
        }
    } else if (weekday_boxes() < 5 || !date) {
        const int want = entry.week.value_or(0);
        while (_current_week < want && navigate_forward()) {
        }
        while (_current_week > want && navigate_back()) {
        }
        clk().sleep_seconds(0.5);
    }
    // Only the entry of this time, day and time type and resource.
    const std::string want_day = date ? cal::iso(*date) : cal::first_iso_text(date_text);
    std::vector<ViewEntry> matches;
    for (ViewEntry& v : _read_view()) {
        if (v.record.time != target) continue;
        std::string day = cal::first_iso_text(v.record.date);
        if (day.empty() && searched_day) day = *searched_day;
        if (day != want_day) continue;
        if (v.record.description.value_or("") != entry.description.value_or("")) continue;
        matches.push_back(std::move(v));
    }
    if (matches.empty()) {
        status("Tid '" + target + "' (" + date_text + ") ej hittad i aktuell vy");
        return false;
    }
    if (matches.size() > 1) {
        status("Tid '" + target + "' (" + date_text + ") finns " + std::to_string(matches.size()) +
               " gånger i aktuell vy — bokar inte");
        return false;
    }
    status("Hittad: " + target + " (" + date_text + ") — dubbelklickar...");
    return _double_click_item(*matches.front().element, target, date_text);
}

bool TCCalendar::_double_click_item(Element& item, const std::string& time, const std::string& date_text) {
    const std::string where = time + " (" + date_text + ")";
    struct Method {
        std::string label;
        std::function<Status()> run;
    };
    auto centre = [&](bool click_first) -> Status {
        if (!services_.pointer) return fail("ingen syntetisk inmatning");
        auto r = item.bounds();
        if (!r) return r.err();
        if (r->empty()) return fail("tom rektangel");
        const int x = (r->left + r->right) / 2, y = (r->top + r->bottom) / 2;
        if (click_first) {
            if (Status s = services_.pointer->click(x, y); !s) return s;
            clk().sleep_seconds(0.15);
        }
        if (Status s = services_.pointer->double_click(x, y); !s) return s;
        clk().sleep_seconds(0.3);
        return {};
    };
    std::vector<Method> methods = {
        {"Dubbelklick (mus)", [&] { return centre(true); }},
        {"Dubbelklick (UIA)", [&] { return centre(false); }},
        {"Klick double (UIA)", [&] { return centre(false); }},
    };
    for (const Method& m : methods) {
        Status s = m.run();
        if (s) {
            status(m.label + " på " + where);
            return true;
        }
        // The user stopped synthetic input: no further method.
        if (s.fail_safe()) {
            status("Syntetisk inmatning avbruten (fail-safe) för " + time);
            return false;
        }
        status(m.label + " FEL: " + s.error());
    }
    if (auto p = item.selection_item_pattern(); p && *p) {
        Status s = (*p)->select();
        if (s) {
            clk().sleep_seconds(0.2);
            s = services_.keys ? services_.keys->chord({"enter"}) : Status(fail("inget tangentbord"));
        }
        if (s) {
            clk().sleep_seconds(0.3);
            status("Select+Enter på " + where);
            return true;
        }
        if (s.fail_safe()) {
            status("Syntetisk inmatning avbruten (fail-safe) för " + time);
            return false;
        }
        status("Select+Enter FEL: " + s.error());
    }
    if (auto p = item.invoke_pattern(); p && *p) {
        Status s = (*p)->invoke();
        if (s) {
            clk().sleep_seconds(0.3);
            status("Invoke (DefaultAction) på " + where);
            return true;
        }
        status("Invoke FEL: " + s.error());
    }
    status("Alla dubbelklick-metoder misslyckades för " + time);
    return false;
}

bool TCCalendar::book_and_fill(const TimeRecord& entry, const std::string& langd, const std::string& besokstyp,
                               const std::optional<std::string>& kommentar) {
    if (!cal_win) {
        status("Ej ansluten till kalender");
        return false;
    }
    status("Öppnar bokningsdialog för " + (entry.time.empty() ? std::string("?") : entry.time) + "...");
    if (!book_time(entry)) {
        status("Dubbelklick misslyckades — avbryter");
        return false;
    }
    status("Väntar på bokningsdialog...");
    ElementPtr length = _wait_for_dialog_control(std::string(kAidLangd), {}, std::string(ct::Edit));
    if (!length) {
        status("Bokningsdialog öppnades inte (timeout)");
        return false;
    }
    status("Bokningsdialog öppen — fyller i fält...");
    clk().sleep_seconds(0.3);
    // A field that could not be filled stops the booking before "Boka".
    auto stop = [&](const std::string& field) {
        status("Avbryter före Boka: " + field + " kunde inte fyllas i");
        return false;
    };
    {
        auto p = length->value_pattern();
        Result<bool> ro = p ? (*p ? (*p)->read_only() : Result<bool>(fail("saknar ValuePattern")))
                            : Result<bool>(p.err());
        if (ro && *ro) {
            status("Längd-fältet är readonly — skippar");
        } else {
            Status s = ro ? (*p)->set_value(langd) : Status(ro.err());
            if (!s) {
                status("Kunde inte sätta Längd: " + s.error());
                return stop("Längd");
            }
            status("Längd: " + langd + " min");
        }
    }
    clk().sleep_seconds(0.15);
    if (!besokstyp.empty()) {
        if (!_select_dialog_combobox(kAidBesokstyp, besokstyp)) {
            status("Kunde inte välja besökstyp '" + besokstyp + "'");
            return stop("Besökstyp");
        }
        status("Besökstyp: " + besokstyp);
        clk().sleep_seconds(0.15);
    }
    if (kommentar && !kommentar->empty()) {
        ElementPtr field = _find_dialog_control(std::string(kAidKommentar), {}, std::string(ct::Edit), 2);
        Status s = field ? Status() : Status(fail("fältet saknas"));
        if (s) {
            auto p = field->value_pattern();
            s = !p ? Status(p.err()) : *p ? (*p)->set_value(*kommentar) : Status(fail("saknar ValuePattern"));
        }
        if (!s) {
            status("Kunde inte sätta Kommentar: " + s.error());
            return stop("Kommentar");
        }
        // The comment may be patient text: its length only.
        status("Kommentar: " + std::to_string(code_points(*kommentar)) + " tecken");
    }
    clk().sleep_seconds(0.2);
    status("Klickar Boka...");
    if (!_click_dialog_button("Boka")) {
        status("Kunde inte hitta/klicka Boka-knappen");
        return false;
    }
    clk().sleep_seconds(0.5);
    // Booked once the dialog has closed.
    const auto start = clk().now();
    while (true) {
        if (!_find_dialog_control(std::string(kAidLangd), {}, std::string(ct::Edit), 0.001)) {
            status("Bokning klar!");
            return true;
        }
        if (clk().seconds_since(start) >= 3) break;
        clk().sleep_seconds(0.3);
    }
    status("Bokningen bekräftades inte — bokningsdialogen är kvar");
    return false;
}

ElementPtr TCCalendar::_find_dialog_control(const Opt& auto_id, const Opt& name, const Opt& control_type,
                                            double timeout, bool partial) {
    if (!cal_win) return nullptr;
    const Criteria c{name, control_type, auto_id, partial};
    const auto start = clk().now();
    while (clk().seconds_since(start) < timeout) {
        auto found = find_first(*cal_win, c);
        if (found && *found) return *found;
        clk().sleep_seconds(0.3);
    }
    return nullptr;
}

ElementPtr TCCalendar::_wait_for_dialog_control(const Opt& auto_id, const Opt& name, const Opt& control_type,
                                                double timeout) {
    return _find_dialog_control(auto_id, name, control_type, timeout);
}

bool TCCalendar::_click_dialog_button(const std::string& name, double timeout) {
    ElementPtr b = _find_dialog_control({}, name, std::string(ct::Button), timeout);
    if (b) {
        auto p = b->invoke_pattern();
        Status s = !p ? Status(p.err()) : *p ? (*p)->invoke() : Status(fail("saknar InvokePattern"));
        if (s) {
            status("Klickade '" + name + "'");
            return true;
        }
        status("Invoke misslyckades för '" + name + "': " + s.error());
        if (_click(*b, false)) {
            status("Klickade '" + name + "' (fallback)");
            return true;
        }
    }
    status("Knapp '" + name + "' ej funnen i dialog");
    return false;
}

bool TCCalendar::_select_dialog_combobox(const std::string& auto_id, const std::string& value, bool partial) {
    ElementPtr box = _find_dialog_control(auto_id, {}, std::string(ct::ComboBox), 3);
    if (!box) {
        status("ComboBox aid=" + auto_id + " ej funnen");
        return false;
    }
    auto ec = box->expand_collapse_pattern();
    if (!ec || !*ec) {
        status("ComboBox aid=" + auto_id + " saknar ExpandCollapse-interface");
        return false;
    }
    if (Status s = (*ec)->expand(); !s) {
        status("ComboBox-expand misslyckades: " + s.error());
        return false;
    }
    clk().sleep_seconds(0.3);
    ElementPtr item;
    std::string item_name;
    Status walk = box->walk_descendants([&](const ElementPtr& e) {
        auto t = e->control_type();
        auto n = e->name();
        if (!t || !n || *t != ct::ListItem || n->empty()) return true;
        if (partial ? contains_folded(*n, value) : fold_case(*n) == fold_case(value)) {
            item = e;
            item_name = *n;
            return false;
        }
        return true;
    });
    if (!item) {
        if (!walk) {
            status("ComboBox-expand misslyckades: " + walk.error());
            return false;
        }
        (void)(*ec)->collapse();
        status("'" + value + "' ej funnet i ComboBox aid=" + auto_id);
        return false;
    }
    auto sel = item->selection_item_pattern();
    Status s = sel && *sel ? (*sel)->select() : Status(fail("saknar SelectionItemPattern"));
    if (!s) s = _click(*item, false);
    if (!s) {
        status("ComboBox-expand misslyckades: " + s.error());
        return false;
    }
    status("Valde '" + item_name + "' i ComboBox aid=" + auto_id);
    return true;
}

}  // namespace omb::ehr
