// The EHR shortcuts: the note form's headings, navigation and the listings.
#include "layer_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

class EhrTest : public LayerTest {
protected:
    EhrTest() : w(mem::build_ehr_main_window(scene)) {}
    mem::EhrMainWindow w;
};

TEST_F(EhrTest, HeadingFoundExactlyOrByContainmentAndFocused) {
    auto form = mem::add_journal_form(w, {"Aktuellt", "Munhåla och svalg", "Bedömning"});
    EXPECT_EQ(uia.select_journal_heading("Aktuellt"), "focused");
    EXPECT_TRUE(form->kids[0]->selected);
    // The form's fuller name is found by the partial try, after the exact one timed out.
    const double before = scene.clock->elapsed();
    EXPECT_EQ(uia.write_journal_field("munhåla", "ignored text"), "focused");
    EXPECT_TRUE(form->kids[1]->selected);
    EXPECT_GE(scene.clock->elapsed() - before, 5.0);
    EXPECT_FALSE(log_contains("ignored text"));

    EXPECT_EQ(uia.select_journal_heading("Hjärta", 0), std::nullopt);
    EXPECT_TRUE(logged("Journalrubrik 'Hjärta' ej funnen som TreeItem"));

    auto b = form->kids[2];
    b->failing = {Pat::SelectionItem, Pat::Invoke};
    b->rect_ = {};
    EXPECT_EQ(uia.select_journal_heading("Bedömning", 0), std::nullopt);
    EXPECT_TRUE(logged("Kunde inte aktivera TreeItem 'Bedömning'"));
}

TEST_F(EhrTest, HeadingsListCountsEveryElementOfTheWalk) {
    auto form = mem::add_journal_form(w, {"Aktuellt", "", "Status"});
    form->kids[2]->unreadable = true;
    auto headings = uia.list_journal_headings();
    // The tree items of the navigation tree come first; then the form's.
    ASSERT_GE(headings.size(), 8u);
    EXPECT_EQ(headings.back().first, "Aktuellt");
    // toolbar, 5 buttons, tree, 7 tree items, 2 edits, form: Aktuellt is element 17.
    EXPECT_EQ(headings.back().second, 17);
    EXPECT_EQ(walks(), 1);
}

TEST_F(EhrTest, FieldNamesMatchKnownHeadingsOnce) {
    mem::add_journal_form(w, {"Aktuellt", "Munhåla och svalg", "Ytliga lymfkörtlar", "Egen rubrik", "aktuellt"});
    auto names = uia.get_journal_field_names();
    EXPECT_EQ(names, (std::vector<std::string>{"Aktuellt", "Munhåla och svalg", "Ytliga lymfkörtlar"}));
}

TEST_F(EhrTest, OpenJournalIsThePresenceOfAktuellt) {
    EXPECT_FALSE(uia.has_open_journal());
    EXPECT_TRUE(logged("Ingen journalmall detekterad"));
    auto form = mem::add_journal_form(w, {"Aktuellt"});
    EXPECT_TRUE(uia.has_open_journal());
    EXPECT_TRUE(logged("Journalmall detekterad (Aktuellt TreeItem funnen)"));
    // Present in the cache is not enough: the form was closed.
    form->remove();
    EXPECT_FALSE(uia.has_open_journal(0));
}

TEST_F(EhrTest, NavigationShortcuts) {
    EXPECT_TRUE(uia.navigate_to_journal());
    EXPECT_TRUE(w.tree_item("Journaltext")->selected);
    EXPECT_TRUE(uia.navigate_to_bookings());
    EXPECT_TRUE(uia.navigate_to_prescriptions());
    EXPECT_TRUE(w.tree_item("Recept")->selected);
    EXPECT_TRUE(uia.navigate_to_lab());
    EXPECT_TRUE(w.tree_item("Kemlab svar")->selected);

    // Lab falls back to a "Mätvärden" tree item after 2 s.
    w.tree_item("Kemlab svar")->remove();
    const double before = scene.clock->elapsed();
    EXPECT_TRUE(uia.navigate_to_lab());
    EXPECT_TRUE(w.tree_item("Mätvärden")->selected);
    EXPECT_GE(scene.clock->elapsed() - before, 2.0);
    EXPECT_LT(scene.clock->elapsed() - before, 2.5);

    // Medication takes a tree item, never the toolbar button of the same name.
    EXPECT_FALSE(uia.navigate_to_medication(0));
    EXPECT_EQ(w.button("Läkemedelsjournal")->invokes, 0);
    auto med = w.tree->add(ct::TreeItem, "Läkemedelsjournal (aktuell)");
    med->with({Pat::SelectionItem});
    EXPECT_TRUE(uia.navigate_to_medication(0));
    EXPECT_TRUE(med->selected);
}

TEST_F(EhrTest, Listings) {
    w.tree_item("Recept")->selected = true;
    auto list = w.window->add(ct::List, "Paket");
    list->add(ct::ListItem, "Blodstatus");
    list->add(ct::ListItem, "");
    w.patient_search->value = "1945";
    auto trees = uia.list_all_tree_items();
    ASSERT_EQ(trees.size(), 7u);
    EXPECT_EQ(trees[2], (std::pair<std::string, bool>{"Recept", true}));
    EXPECT_EQ(trees[0].second, false);
    EXPECT_EQ(uia.list_all_list_items(), std::vector<std::string>{"Blodstatus"});
    auto buttons = uia.list_all_buttons();
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0].first, "Sök/välj patient");
    // 1433 is read-only: only the search field is writable.
    EXPECT_EQ(uia.list_writable_edits(), (std::vector<std::pair<std::string, std::string>>{{"1436", "1945"}}));
}

}  // namespace
}  // namespace omb::ehr::test
