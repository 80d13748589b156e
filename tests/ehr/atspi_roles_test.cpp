// How AT-SPI roles and states read through our interface: a table of roles,
// the focus classes the waits look for, and the classic state bits.
#include <gtest/gtest.h>

#include "ehr/atspi_roles.h"
#include "ehr/tc_wait.h"
#include "ehr/uia_element.h"

namespace omb::ehr::atspi {
namespace {

TEST(AtspiRoles, MapOntoTheControlTypes) {
    struct Case {
        std::uint32_t role;
        const char* type;
    } cases[] = {
        {role::push_button, ct::Button}, {role::tree_item, ct::TreeItem}, {role::list_item, ct::ListItem},
        {role::table_cell, ct::DataItem}, {role::text, ct::Edit},         {role::entry, ct::Edit},
        {role::password_text, ct::Edit}, {role::check_box, ct::CheckBox}, {role::combo_box, ct::ComboBox},
        {role::list, ct::List},          {role::list_box, ct::List},      {role::menu_item, ct::MenuItem},
        {role::page_tab, ct::TabItem},   {role::frame, ct::Window},       {role::dialog, ct::Window},
        {role::tree, nullptr},           {0, nullptr},                    {9999, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = control_type_of_role(c.role);
        if (c.type)
            EXPECT_STREQ(got, c.type) << c.role;
        else
            EXPECT_EQ(got, nullptr) << c.role;
    }
    EXPECT_TRUE(is_top_level_role(role::frame));
    EXPECT_FALSE(is_top_level_role(role::push_button));
}

TEST(AtspiRoles, StatesComeInTwoWords) {
    States s({(1u << state::focused) | (1u << state::editable), 1u << (state::checkable - 32)});
    EXPECT_TRUE(s.has(state::focused));
    EXPECT_TRUE(s.has(state::editable));
    EXPECT_TRUE(s.has(state::checkable));
    EXPECT_FALSE(s.has(state::checked));
    EXPECT_FALSE(s.has(200));
    EXPECT_FALSE(States(std::vector<std::uint32_t>{}).has(state::focused));
}

TEST(AtspiRoles, FocusClassesAreTheEhrsForEditableTextsAndLists) {
    States editable = States().with(state::editable);
    EXPECT_EQ(focus_class(role::entry, editable, "Edit"), TCWaiter::DYALOG_EDIT);
    EXPECT_EQ(focus_class(role::text, editable, "Edit"), TCWaiter::DYALOG_EDIT);
    EXPECT_EQ(focus_class(role::entry, States(), "Edit"), "Edit");  // read-only
    EXPECT_EQ(focus_class(role::list_box, States(), "List"), TCWaiter::DYALOG_LIST);
    EXPECT_EQ(focus_class(role::tree, States(), "tree"), TCWaiter::DYALOG_LIST);
    EXPECT_EQ(focus_class(role::push_button, editable, "Button"), "Button");
}

TEST(AtspiRoles, LegacyStateBits) {
    States on = States().with(state::checked).with(state::enabled).with(state::showing).with(state::focused);
    std::uint64_t bits = legacy_state(on, role::check_box);
    EXPECT_EQ(bits & 0x10, 0x10u);  // checked, as the calendar's weekday boxes are read
    EXPECT_EQ(bits & 0x4, 0x4u);
    EXPECT_EQ(bits & 0x1, 0u);
    EXPECT_EQ(bits & 0x8000, 0u);
    EXPECT_EQ(legacy_state(States(), role::check_box) & 0x10, 0u);
    EXPECT_EQ(legacy_state(States(), role::check_box) & 0x8001, 0x8001u);  // unavailable, invisible
    EXPECT_EQ(legacy_state(States().with(state::enabled), role::entry) & 0x40, 0x40u);  // read-only text
}

}  // namespace
}  // namespace omb::ehr::atspi
