#include "ehr/atspi_roles.h"

#include "ehr/tc_wait.h"
#include "ehr/uia_element.h"

namespace omb::ehr::atspi {

States::States(const std::vector<std::uint32_t>& words) {
    for (size_t i = 0; i < words.size() && i < 2; ++i) bits_ |= std::uint64_t{words[i]} << (32 * i);
}

const char* control_type_of_role(std::uint32_t r) {
    switch (r) {
        case role::push_button: return ct::Button;
        case role::tree_item: return ct::TreeItem;
        case role::list_item: return ct::ListItem;
        case role::table_cell: return ct::DataItem;
        case role::text:
        case role::entry:
        case role::password_text: return ct::Edit;
        case role::check_box: return ct::CheckBox;
        case role::combo_box: return ct::ComboBox;
        case role::list:
        case role::list_box: return ct::List;
        case role::menu_item: return ct::MenuItem;
        case role::page_tab: return ct::TabItem;
        case role::frame:
        case role::window:
        case role::dialog: return ct::Window;
        default: return nullptr;
    }
}

bool is_top_level_role(std::uint32_t r) { return r == role::frame || r == role::window || r == role::dialog; }

bool is_text_role(std::uint32_t r) { return r == role::text || r == role::entry || r == role::password_text; }

std::string focus_class(std::uint32_t r, const States& s, const std::string& role_name) {
    if (is_text_role(r) && s.has(state::editable)) return TCWaiter::DYALOG_EDIT;
    if (r == role::list || r == role::list_box || r == role::tree || r == role::tree_table)
        return TCWaiter::DYALOG_LIST;
    return role_name;
}

std::uint64_t legacy_state(const States& s, std::uint32_t r) {
    std::uint64_t bits = 0;
    if (!s.has(state::enabled) && !s.has(state::sensitive)) bits |= 0x1;  // unavailable
    if (s.has(state::selected)) bits |= 0x2;
    if (s.has(state::focused)) bits |= 0x4;
    if (s.has(state::pressed)) bits |= 0x8;
    if (s.has(state::checked)) bits |= 0x10;
    if (s.has(state::indeterminate)) bits |= 0x20;
    if (is_text_role(r) && !s.has(state::editable)) bits |= 0x40;  // read-only
    if (s.has(state::expanded)) bits |= 0x200;
    if (s.has(state::collapsed)) bits |= 0x400;
    if (!s.has(state::showing)) bits |= 0x8000;  // invisible
    if (s.has(state::focusable)) bits |= 0x100000;
    if (s.has(state::selectable)) bits |= 0x200000;
    if (s.has(state::multiselectable)) bits |= 0x1000000;
    return bits;
}

}  // namespace omb::ehr::atspi
