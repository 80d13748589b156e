#include "ehr/memory_calendar.h"

#include "ehr/cal_dates.h"

namespace omb::ehr::mem {

namespace {

const char* const kBoxes[] = {"Må", "Ti", "On", "To", "Fr", "Lö", "Sö"};

}  // namespace

CalendarWindow::CalendarWindow(CalendarWorld& world, std::vector<Slot> s, CalendarOptions options)
    : slots(std::move(s)), world_(world), options_(std::move(options)) {
    const Rect& r = options_.rect;
    window = world_.scene.add_window(options_.class_name, options_.title, r);
    id = world_.windows->add(window, options_.pid);
    panel_tab = window->add(ct::TabItem, "Sök tider", "", {r.left + 10, r.top + 10, r.left + 110, r.top + 30});
    panel_tab->with({Pat::Invoke});
    panel_tab->on_invoke = [this](Node&) {
        ++panel_presses;
        if (options_.panel_opens_on_press) open_panel();
    };
    if (options_.panel_open) open_panel();
}

NodePtr CalendarWindow::add_list(const std::string& name, Rect r, const std::vector<std::string>& items) {
    NodePtr list = panel->add(ct::List, name, "", r);
    list->add("ScrollBar", "Lodrät", "");
    list->add("ScrollBar", "Vågrät", "");
    int y = r.top + 5;
    for (const std::string& i : items) {
        NodePtr n = list->add(ct::ListItem, i, "", {r.left + 5, y, r.right - 5, y + 16});
        n->with({Pat::SelectionItem});
        y += 18;
    }
    return list;
}

void CalendarWindow::open_panel() {
    if (panel) return;
    const Rect& r = options_.rect;
    const int x = r.left, y = r.top;
    panel = window->add("Pane", "Sök tider", "", {x, y + 40, r.right, r.bottom});
    list_tidstyper = add_list("", {x + 10, y + 50, x + 300, y + 300}, options_.time_types);
    list_resurser = add_list("", {x + 10, y + 310, x + 300, y + 560}, options_.resources);
    list_tider = add_list("", {x + 320, y + 50, x + 600, y + 880}, {});
    btn_sok = panel->add(ct::Button, "Sök tider", "1017", {x + 620, y + 50, x + 720, y + 75});
    btn_sok->with({Pat::Invoke});
    btn_sok->on_invoke = [this](Node&) { run_search(); };
    btn_framat = panel->add(ct::Button, "7 dagar framåt", "1018", {x + 620, y + 80, x + 720, y + 105});
    btn_framat->with({Pat::Invoke});
    btn_framat->on_invoke = [this](Node&) {
        ++offset_weeks;
        render();
    };
    btn_bakat = panel->add(ct::Button, "7 dagar bakåt", "1019", {x + 620, y + 110, x + 720, y + 135});
    btn_bakat->with({Pat::Invoke});
    btn_bakat->on_invoke = [this](Node&) {
        --offset_weeks;
        render();
    };
    date_edit = panel->add(ct::Edit, "Från", "1033", {x + 620, y + 150, x + 720, y + 170});
    date_edit->with({Pat::Value});
    date_edit->value = options_.from_date;
    date_edit->on_click = [this](Node& n) { world_.keys->focused = n.shared_from_this(); };
    for (const NodePtr& b : {btn_sok, btn_framat, btn_bakat}) b->on_click = b->on_invoke;
    for (int d = 0; d < 7 && options_.weekday_boxes; ++d) {
        boxes[d] = panel->add(ct::CheckBox, kBoxes[d], "", {x + 620 + d * 40, y + 190, x + 655 + d * 40, y + 210});
        boxes[d]->with({Pat::Toggle});
        boxes[d]->toggle_state = d < 5 ? 1 : 0;
    }
}

std::vector<bool> CalendarWindow::ticked() const {
    std::vector<bool> out;
    for (const NodePtr& b : boxes) out.push_back(!options_.weekday_boxes || (b && b->toggle_state == 1));
    return out;
}

void CalendarWindow::run_search() {
    ++searches;
    if (before_search) before_search();
    offset_weeks = 0;
    searched_from = date_edit ? date_edit->value : "";
    render();
}

void CalendarWindow::render() {
    for (const Shown& s : shown_) s.node->remove();
    shown_.clear();
    for (size_t i = list_tider->kids.size(); i-- > 2;) list_tider->kids[i]->remove();
    auto from = cal::first_iso_date(searched_from);
    if (!from) return;
    auto chosen = [](const NodePtr& list, const std::string& v) {
        bool any = false;
        for (const NodePtr& k : list->kids)
            if (k->selected) {
                any = true;
                if (k->name_ == v) return true;
            }
        return !any;
    };
    const std::vector<bool> days = ticked();
    const Rect& r = list_tider->rect_;
    int y = r.top + 5;
    for (int d = 0; d < 7; ++d) {
        const LocalDate day = cal::add_days(*from, 7L * offset_weeks + d);
        if (!days[static_cast<size_t>(cal::weekday(day))]) continue;
        const std::string iso = cal::iso(day);
        bool header = false;
        for (const Slot& s : slots) {
            if (s.date != iso || !chosen(list_tidstyper, s.tidstyp) || !chosen(list_resurser, s.resurs)) continue;
            if (!header && options_.date_headers) {
                list_tider->add(ct::ListItem, std::string(cal::weekday_name(cal::weekday(day))) + " " + iso, "",
                                {r.left + 5, y, r.right - 5, y + 16});
                y += 18;
            }
            header = true;
            NodePtr n = list_tider->add(ct::ListItem, s.time, "", {r.left + 5, y, r.right - 5, y + 16});
            n->with({Pat::SelectionItem, Pat::Legacy});
            n->description = s.tidstyp + "; " + s.resurs;
            n->on_double_click = [this, s](Node&) { open_dialog(s); };
            shown_.push_back({s, n});
            y += 18;
        }
    }
}

NodePtr CalendarWindow::entry(const std::string& date, const std::string& time, const std::string& resurs) const {
    for (const Shown& s : shown_)
        if (s.slot.date == date && s.slot.time == time && s.slot.resurs == resurs) return s.node;
    return nullptr;
}

void CalendarWindow::open_dialog(const Slot& s) {
    if (dialog) return;
    dialog_slot = s;
    const Rect& r = options_.rect;
    const int x = r.left + 650, y = r.top + 300;
    dialog = window->add("Pane", "Boka tid", "", {x, y, x + 340, y + 300});
    NodePtr length = dialog->add(ct::Edit, "Längd", "1471", {x + 10, y + 10, x + 150, y + 30});
    length->with({Pat::Value});
    length->value = "20";
    length->read_only = length_read_only;
    NodePtr combo = dialog->add(ct::ComboBox, "Besökstyp", "1505", {x + 10, y + 40, x + 150, y + 60});
    combo->with({Pat::ExpandCollapse, Pat::Value});
    int iy = y + 65;
    for (const std::string& v : options_.visit_types) {
        if (visit_type_missing && v == "Planerat besök") continue;
        NodePtr item = combo->add(ct::ListItem, v, "", {x + 10, iy, x + 150, iy + 18});
        item->with({Pat::SelectionItem});
        item->on_select = [c = combo.get()](Node& n) { c->value = n.name_; };
        iy += 20;
    }
    NodePtr comment = dialog->add(ct::Edit, "Kommentar", "1502", {x + 160, y + 10, x + 330, y + 30});
    comment->with({Pat::Value});
    NodePtr boka = dialog->add(ct::Button, "Boka", "1", {x + 10, y + 260, x + 110, y + 285});
    boka->with({Pat::Invoke});
    boka->on_click = boka->on_invoke = [this, length, combo, comment](Node&) {
        const Slot& b = *dialog_slot;
        bookings.push_back({b.date, b.time, b.tidstyp, b.resurs, length->value, combo->value, comment->value});
        if (dialog_stays) return;
        dialog->remove();
        dialog = nullptr;
        dialog_slot.reset();
    };
    dialog->add(ct::Button, "Avbryt", "2", {x + 120, y + 260, x + 220, y + 285})->with({Pat::Invoke});
    if (on_dialog) on_dialog(*dialog);
}

}  // namespace omb::ehr::mem
