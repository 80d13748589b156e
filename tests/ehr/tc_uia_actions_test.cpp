// The actions' fall-back chains, fields and their values, checkboxes, combo
// boxes and pointer moves.
#include "layer_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

class ActionTest : public LayerTest {
protected:
    ActionTest() : w(mem::build_ehr_main_window(scene)) {}
    mem::EhrMainWindow w;
};

struct ChainCase {
    std::set<Pat> failing;
    bool empty_rect;
    bool fail_safe;
    bool result;
    const char* log_line;  // "" when the chain fails
    int selects, invokes, clicks;
};

TEST_F(ActionTest, TreeItemFallsBackFromSelectToInvokeToClick) {
    const std::vector<ChainCase> cases = {
        {{}, false, false, true, "Valde trädnod: 'Recept'", 1, 0, 0},
        {{Pat::SelectionItem}, false, false, true, "Valde trädnod (Invoke fallback): 'Recept'", 0, 1, 0},
        {{Pat::SelectionItem, Pat::Invoke}, false, false, true, "Valde trädnod (click fallback): 'Recept'", 0, 0, 1},
        // An empty rectangle has no centre to click: the chain ends unfound.
        {{Pat::SelectionItem, Pat::Invoke}, true, false, false, "", 0, 0, 0},
        // A fail-safe trip ends the action at once.
        {{Pat::SelectionItem, Pat::Invoke}, false, true, false, "", 0, 0, 0},
    };
    for (const ChainCase& c : cases) {
        mem::Scene s;
        std::ostringstream log;
        auto win = mem::build_ehr_main_window(s);
        auto item = win.tree_item("Recept");
        item->failing = c.failing;
        if (c.empty_rect) item->rect_ = {10, 10, 10, 30};
        s.pointer->fail_safe = c.fail_safe;
        int clicks = 0;
        item->on_click = [&](mem::Node&) { ++clicks; };
        TCUIA uia(s.services(), true, &log);
        ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem)));
        EXPECT_EQ(uia.select_tree_item("Recept", 0), c.result);
        EXPECT_EQ(item->selects, c.selects);
        EXPECT_EQ(item->invokes, c.invokes);
        EXPECT_EQ(clicks, c.clicks);
        // Success empties the transient cache; failure leaves it.
        EXPECT_EQ(uia.transient_cache_size(), c.result ? 0u : 1u);
        if (c.result) {
            EXPECT_NE(log.str().find("    [uia] " + std::string(c.log_line) + "\n"), std::string::npos);
        } else {
            EXPECT_NE(log.str().find("    [uia] Trädnod ej funnen: 'Recept'\n"), std::string::npos);
        }
        if (c.fail_safe) EXPECT_NE(log.str().find("fail-safe"), std::string::npos);
        if (c.failing.count(Pat::SelectionItem))
            EXPECT_NE(log.str().find("SelectionItemPattern misslyckades för 'Recept': SelectionItem failed"),
                      std::string::npos);
    }
}

TEST_F(ActionTest, ButtonWithoutInvokeIsClickedAtItsCentre) {
    auto b = w.button("Nytt");
    b->patterns.clear();
    ASSERT_TRUE(uia.click_button("Nytt", 0));
    ASSERT_EQ(scene.pointer->events.size(), 1u);
    EXPECT_EQ(scene.pointer->events[0].hit, b);
    EXPECT_EQ(scene.pointer->events[0].x, b->rect_.centre_x());
    EXPECT_FALSE(uia.click_button("Finns inte", 0));
    EXPECT_TRUE(logged("Knapp ej funnen: 'Finns inte'"));
}

TEST_F(ActionTest, ClickOffScreenIsAFailedMethod) {
    w.window->add(ct::Button, "Utanför", "", {2000, 2000, 2100, 2030});
    EXPECT_FALSE(uia.click_button("Utanför", 0));
    EXPECT_TRUE(scene.pointer->events.empty());
}

TEST_F(ActionTest, ListItemThenDataItemInOnePassThenDoubleClick) {
    auto list = w.window->add(ct::List, "Paket", "", {300, 100, 600, 400});
    auto data = list->add(ct::DataItem, "Blodstatus, stor", "", {310, 110, 590, 130});
    const int before = walks();
    // No ListItem: the ListItem search runs to its time-out, the DataItem try is one pass.
    ASSERT_TRUE(uia.select_lab_package("blodstatus", 0.6));
    EXPECT_EQ(walks() - before, 2 + 1);  // ListItem passes at 0 and 0.3, then DataItem once
    EXPECT_EQ(scene.pointer->events.size(), 1u);
    EXPECT_EQ(scene.pointer->events[0].kind, "double");
    EXPECT_EQ(scene.pointer->events[0].hit, data);

    auto item = list->add(ct::ListItem, "CRP", "", {310, 140, 590, 160});
    item->with({Pat::SelectionItem});
    ASSERT_TRUE(uia.invoke_list_item("crp", 0));
    EXPECT_EQ(item->selects, 1);
    EXPECT_FALSE(uia.invoke_list_item("saknas", 0));
    EXPECT_TRUE(logged("Listelement ej funnet: 'saknas'"));
}

TEST_F(ActionTest, WriteValueRefusesReadOnlyAndKeepsTheTextOutOfTheLog) {
    auto note = w.window->add(ct::Edit, "Fritext", "2001");
    note->with({Pat::Value});
    w.window->add(ct::Edit, "Utan", "2002");
    EXPECT_TRUE(uia.write_value("2001", "Berit har ont i magen"));
    EXPECT_EQ(note->value, "Berit har ont i magen");
    EXPECT_TRUE(logged("Skrev 21 tecken i Fält aid=2001"));
    EXPECT_FALSE(log_contains("Berit"));

    EXPECT_FALSE(uia.write_value("1433", "x"));
    EXPECT_TRUE(logged("Fält aid=1433 är readonly"));
    EXPECT_FALSE(uia.write_value("2002", "x"));
    EXPECT_TRUE(logged("Fält aid=2002 saknar ValuePattern"));
    note->failing = {Pat::Value};
    EXPECT_FALSE(uia.write_value("2001", "x"));
    // Writing never empties the transient cache.
    EXPECT_GE(uia.transient_cache_size(), 2u);
}

TEST_F(ActionTest, ReadValueGivesTextEmptyOrNone) {
    w.patient_id->value = "19450101-1234";
    EXPECT_EQ(uia.read_patient_id(), "19450101-1234");
    EXPECT_EQ(uia.read_patient_search(), "");
    w.patient_search->failing = {Pat::Value};
    EXPECT_EQ(uia.read_patient_search(), std::nullopt);
    EXPECT_EQ(uia.read_value("9999", 0), std::nullopt);
    EXPECT_FALSE(log_contains("19450101"));
}

TEST_F(ActionTest, WriteFieldByName) {
    auto e = w.window->add(ct::Edit, "Diagnos", "");
    e->with({Pat::Value});
    EXPECT_TRUE(uia.write_field_by_name("Diagnos", "J06.9", 0));
    EXPECT_EQ(e->value, "J06.9");
    e->read_only = true;
    EXPECT_FALSE(uia.write_field_by_name("Diagnos", "x", 0));
    EXPECT_TRUE(logged("Edit 'Diagnos' är readonly"));
}

struct ToggleCase {
    int start;
    bool three_state, desired;
    bool result;
    int toggles;
};

TEST_F(ActionTest, ToggleReachesTheWantedStateWithinThree) {
    const std::vector<ToggleCase> cases = {
        {1, false, true, true, 0},  // already on
        {0, false, true, true, 1},
        {1, false, false, true, 1},
        {1, true, false, true, 2},  // 1 -> 2 -> 0
        {2, true, true, true, 2},   // 2 -> 0 -> 1
    };
    for (const ToggleCase& c : cases) {
        auto box = w.window->add(ct::CheckBox, "Akut", "3001");
        box->with({Pat::Toggle});
        box->toggle_state = c.start;
        box->three_state = c.three_state;
        EXPECT_EQ(uia.toggle_checkbox(std::string("3001"), {}, c.desired, 0), c.result);
        EXPECT_EQ(box->toggles, c.toggles) << c.start << c.three_state << c.desired;
        box->remove();
    }
    // A box that never changes: three toggles, then false.
    auto never = w.window->add(ct::CheckBox, "Aldrig", "3003");
    never->with({Pat::Toggle});
    never->ignores_changes = true;
    EXPECT_FALSE(uia.toggle_checkbox(std::string("3003"), {}, true, 0));
    EXPECT_EQ(never->toggles, 3);
    EXPECT_FALSE(uia.toggle_checkbox(std::string("3009"), {}, true, 0));
    never->patterns.clear();
    EXPECT_FALSE(uia.toggle_checkbox(std::string("3003"), {}, true, 0));
    EXPECT_TRUE(logged("CheckBox '3003' saknar TogglePattern"));
}

TEST_F(ActionTest, ComboBoxOpensSelectsOrCollapsesWhenTheValueIsAbsent) {
    auto box = w.window->add(ct::ComboBox, "Vårdtyp", "4001", {300, 300, 500, 320});
    box->with({Pat::ExpandCollapse});
    auto list = box->add(ct::List, "", "", {300, 320, 500, 400});
    list->add(ct::ListItem, "", "");
    auto besok = list->add(ct::ListItem, "Besök", "", {300, 320, 500, 340});
    besok->with({Pat::SelectionItem});
    auto tel = list->add(ct::ListItem, "Telefonkontakt", "", {300, 340, 500, 360});

    EXPECT_TRUE(uia.select_combobox_item(std::string("4001")));
    EXPECT_TRUE(box->expanded);
    EXPECT_EQ(besok->selects, 0);

    EXPECT_TRUE(uia.select_combobox_item(std::string("4001"), {}, std::string("Besök")));
    EXPECT_EQ(besok->selects, 1);
    EXPECT_EQ(uia.transient_cache_size(), 0u);

    // No SelectionItem pattern: a click on the item.
    EXPECT_TRUE(uia.select_combobox_item(std::string("4001"), {}, std::string("telefon"), 5, true));
    ASSERT_EQ(scene.pointer->events.size(), 1u);
    EXPECT_EQ(scene.pointer->events[0].hit, tel);

    EXPECT_FALSE(uia.select_combobox_item(std::string("4001"), {}, std::string("besök")));  // exact: case counts
    EXPECT_FALSE(box->expanded);
    EXPECT_TRUE(logged("Värde 'besök' ej funnet i ComboBox '4001'"));

    box->patterns.clear();
    EXPECT_FALSE(uia.select_combobox_item(std::string("4001")));
}

TEST_F(ActionTest, HoverMovesToTheCentreAndRefusesAnEmptyRectangle) {
    auto menu = w.window->add(ct::MenuItem, "Utskrift", "", {100, 200, 201, 221});
    ASSERT_TRUE(uia.hover_control("Utskrift", 0));
    ASSERT_EQ(scene.pointer->events.size(), 1u);
    EXPECT_EQ(scene.pointer->events[0].kind, "move");
    EXPECT_EQ(scene.pointer->events[0].x, 150);
    EXPECT_EQ(scene.pointer->events[0].y, 210);
    EXPECT_TRUE(logged("Hover: 'Utskrift' (150, 210)"));
    menu->rect_ = {};
    EXPECT_FALSE(uia.hover_control("Utskrift", 0));
    scene.pointer->fail_safe = true;
    menu->rect_ = {100, 200, 201, 221};
    EXPECT_FALSE(uia.hover_control("Utskrift", 0));
    EXPECT_EQ(scene.pointer->events.size(), 1u);
}

TEST_F(ActionTest, InvokeControlHasNoFallBackAndNamesWhatWasAsked) {
    auto b = w.window->add(ct::Button, "", "5001", {700, 500, 760, 530});
    b->with({Pat::Invoke});
    EXPECT_TRUE(uia.invoke_control({}, std::string("5001")));
    EXPECT_TRUE(logged("Invoke: '5001'"));
    b->failing = {Pat::Invoke};
    EXPECT_FALSE(uia.invoke_control({}, std::string("5001"), {}, 0));
    EXPECT_TRUE(scene.pointer->events.empty());
    EXPECT_FALSE(uia.invoke_control({}, {}, {}, 0));  // the first descendant, which cannot be invoked
    EXPECT_TRUE(log_contains("InvokePattern misslyckades för '?'"));
    EXPECT_TRUE(uia.click_button_by_aid("5001", 0));  // falls back to a click
    EXPECT_EQ(scene.pointer->events.size(), 1u);
}

}  // namespace
}  // namespace omb::ehr::test
