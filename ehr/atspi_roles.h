// How AT-SPI roles and states read through our automation interface: the
// control type of a role, which roles are top-level windows, the window
// class a focused control reports, and the classic state bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace omb::ehr::atspi {

// The accessibility protocol's numbers for the roles and states we read.
namespace role {
inline constexpr std::uint32_t check_box = 7, combo_box = 11, dialog = 16, frame = 23, list = 31, list_item = 32,
                               menu_item = 35, page_tab = 37, password_text = 40, push_button = 43, table_cell = 56,
                               text = 61, tree = 65, tree_table = 66, window = 69, entry = 79, tree_item = 91,
                               list_box = 98;
}
namespace state {
inline constexpr std::uint32_t active = 1, checked = 4, collapsed = 5, defunct = 6, editable = 7, enabled = 8,
                               expandable = 9, expanded = 10, focusable = 11, focused = 12, multiselectable = 18,
                               pressed = 20, selectable = 22, selected = 23, sensitive = 24, showing = 25,
                               indeterminate = 32, checkable = 41, read_only = 43;
}

// A state set as the protocol sends it: two 32-bit words, state n at bit n.
class States {
public:
    States() = default;
    explicit States(const std::vector<std::uint32_t>& words);
    bool has(std::uint32_t s) const { return s < 64 && (bits_ >> s) & 1; }
    States& with(std::uint32_t s) {
        if (s < 64) bits_ |= std::uint64_t{1} << s;
        return *this;
    }

private:
    std::uint64_t bits_ = 0;
};

// One of ct::, or nullptr for a role the interface has no type for.
const char* control_type_of_role(std::uint32_t role);
bool is_top_level_role(std::uint32_t role);
bool is_text_role(std::uint32_t role);
// Toolkits have no window classes for controls: a focused editable text
// reports the EHR's edit class and a list its list class, so the waits that
// look for those classes work over this backend.
std::string focus_class(std::uint32_t role, const States& s, const std::string& role_name);
// The classic accessibility state bits the EHR's readers test (checked 0x10,
// selected 0x2, focused 0x4, ...).
std::uint64_t legacy_state(const States& s, std::uint32_t role);

}  // namespace omb::ehr::atspi
