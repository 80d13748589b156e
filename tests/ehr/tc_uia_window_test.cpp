// The main window's choice, the two caches (counted in walks) and the
// time-outs, on the virtual clock.
#include <vector>

#include "layer_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

struct Win {
    std::string cls, title;
    Rect rect;
    bool unreadable = false;
};

struct ChoiceCase {
    const char* what;
    std::vector<Win> windows;
    int chosen;  // index into windows, -1: none
};

TEST(WindowChoice, TakesTheLargestEhrWindowByClassOrTitle) {
    const Rect big{0, 0, 1000, 800}, small{0, 0, 400, 300}, flat{0, 0, 1000, 0};
    const std::vector<ChoiceCase> cases = {
        {"class contains dyalog, any case", {{"Notepad", "Other", big}, {"DyalogMDI", "Journal", small}}, 1},
        {"title contains takecare, any case", {{"Foo", "TAKECARE - Journal", small}}, 0},
        {"neither", {{"Foo", "Bar", big}}, -1},
        {"largest area wins", {{"dyalog", "a", small}, {"dyalog", "b", big}}, 1},
        {"equal areas: the first listed", {{"dyalog", "a", big}, {"dyalog", "b", big}}, 0},
        {"zero area never taken", {{"dyalog", "a", flat}}, -1},
        {"zero area beside a real one", {{"dyalog", "a", flat}, {"dyalog", "b", small}}, 1},
        {"unreadable window skipped", {{"dyalog", "a", big, true}, {"dyalog", "b", small}}, 1},
        {"no windows", {}, -1},
    };
    for (const ChoiceCase& c : cases) {
        mem::Scene scene;
        std::ostringstream log;
        std::vector<mem::NodePtr> nodes;
        for (const Win& w : c.windows) {
            nodes.push_back(scene.add_window(w.cls, w.title, w.rect));
            nodes.back()->unreadable = w.unreadable;
        }
        TCUIA uia(scene.services(), true, &log);
        EXPECT_EQ(uia.ensure_tc(), c.chosen >= 0) << c.what;
        if (c.chosen >= 0) {
            EXPECT_EQ(uia.tc(), nodes[c.chosen]) << c.what;
        } else {
            EXPECT_EQ(uia.tc(), nullptr) << c.what;
            EXPECT_NE(log.str().find("    [uia] TC ej hittat\n"), std::string::npos) << c.what;
        }
    }
}

TEST_F(LayerTest, ConstructionSearchesNothing) {
    scene.add_window("dyalog", "TakeCare", {0, 0, 100, 100});
    EXPECT_EQ(scene.counters->reads, 0);
    EXPECT_EQ(uia.tc(), nullptr);
    EXPECT_EQ(log.str(), "");
}

TEST_F(LayerTest, TitleStaysOutOfTheLog) {
    scene.add_window("dyalog", "TakeCare - Andersson, Berit 19450101", {0, 0, 100, 100});
    ASSERT_TRUE(uia.ensure_tc());
    EXPECT_FALSE(log_contains("Andersson"));
    EXPECT_TRUE(logged("TC hittat: fönstertitel med 36 tecken"));
}

TEST_F(LayerTest, ListingErrorIsLoggedAndFindsNothing) {
    scene.add_window("dyalog", "TakeCare", {0, 0, 100, 100});
    scene.desktop->listing_error = "bus gone";
    EXPECT_FALSE(uia.ensure_tc());
    EXPECT_TRUE(logged("Fel vid TC-sökning: bus gone"));
    EXPECT_EQ(uia.find_control(std::string("x")), nullptr);
}

TEST_F(LayerTest, FailedForcedRefreshKeepsTheCachedWindow) {
    auto w = mem::build_ehr_main_window(scene);
    ASSERT_TRUE(uia.ensure_tc());
    scene.desktop->listing_error = "timeout";
    EXPECT_FALSE(uia.ensure_tc(true));
    EXPECT_EQ(uia.tc(), w.window);
    // A cached, alive window answers without listing again.
    EXPECT_TRUE(uia.ensure_tc());
}

TEST_F(LayerTest, DeadWindowIsDroppedWithBothCachesAndSearchedAnew) {
    auto first = mem::build_ehr_main_window(scene);
    ASSERT_TRUE(uia.find_control(std::string("Journaltext"), std::string(ct::TreeItem)));
    ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem)));
    EXPECT_EQ(uia.permanent_cache_size(), 1u);
    EXPECT_EQ(uia.transient_cache_size(), 1u);
    scene.close_window(first.window);
    auto second = mem::build_ehr_main_window(scene, "TakeCare 2");
    ASSERT_TRUE(uia.ensure_tc());
    EXPECT_EQ(uia.tc(), second.window);
    EXPECT_EQ(uia.permanent_cache_size(), 0u);
    EXPECT_EQ(uia.transient_cache_size(), 0u);
    EXPECT_EQ(uia.find_control(std::string("Journaltext"), std::string(ct::TreeItem)),
              second.tree_item("Journaltext"));
}

TEST_F(LayerTest, PermanentControlsOutliveActionsOthersDoNot) {
    auto w = mem::build_ehr_main_window(scene);
    const std::string tree = ct::TreeItem;
    ASSERT_TRUE(uia.find_control(std::string("Journaltext"), tree));
    ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), tree));
    EXPECT_EQ(walks(), 2);
    // An action that navigates empties only the transient cache.
    ASSERT_TRUE(uia.select_tree_item("Recept"));
    const int after_action = walks();
    EXPECT_EQ(uia.find_control(std::string("Journaltext"), tree), w.tree_item("Journaltext"));
    EXPECT_EQ(walks(), after_action);
    EXPECT_EQ(uia.find_control(std::string("Kemlab svar"), tree), w.tree_item("Kemlab svar"));
    EXPECT_EQ(walks(), after_action + 1);
}

TEST_F(LayerTest, PermanentNameAskedPartiallyOrWithIdIsOrdinary) {
    mem::build_ehr_main_window(scene);
    ASSERT_TRUE(uia.find_control(std::string("Journaltext"), std::string(ct::TreeItem), {}, true));
    EXPECT_EQ(uia.permanent_cache_size(), 0u);
    EXPECT_EQ(uia.transient_cache_size(), 1u);
    EXPECT_FALSE(uia.find_control(std::string("Journaltext"), std::string(ct::TreeItem), std::string("9"), false, 0));
    EXPECT_EQ(uia.permanent_cache_size(), 0u);
}

TEST_F(LayerTest, RefreshSkipsTheCacheButStoresWhatItFinds) {
    auto w = mem::build_ehr_main_window(scene);
    ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem), {}, false, 5, true));
    ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem), {}, false, 5, true));
    EXPECT_EQ(walks(), 2);
    EXPECT_EQ(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem)), w.tree_item("Kemlab svar"));
    EXPECT_EQ(walks(), 2);
}

TEST_F(LayerTest, DeadCachedControlIsDroppedAndSearchedAnew) {
    auto w = mem::build_ehr_main_window(scene);
    ASSERT_TRUE(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem)));
    w.tree_item("Kemlab svar")->remove();
    auto again = w.tree->add(ct::TreeItem, "Kemlab svar");
    EXPECT_EQ(uia.find_control(std::string("Kemlab svar"), std::string(ct::TreeItem)), again);
    EXPECT_EQ(walks(), 2);
}

TEST_F(LayerTest, MatchingByIdTypeAndName) {
    auto w = mem::build_ehr_main_window(scene);
    w.window->add(ct::Edit, "Unreadable", "77")->unreadable = true;
    auto edit = w.window->add(ct::Edit, "Anteckning", "77");
    // An element whose properties fail is skipped, not taken.
    EXPECT_EQ(uia.find_control({}, {}, std::string("77"), false, 0), edit);
    EXPECT_EQ(uia.find_control(std::string("ANTECK"), {}, {}, true, 0), edit);
    EXPECT_EQ(uia.find_control(std::string("anteckning"), {}, {}, false, 0), nullptr);  // exact is case-sensitive
    EXPECT_EQ(uia.find_control(std::string("Anteckning"), std::string(ct::Button), {}, false, 0), nullptr);
    EXPECT_EQ(uia.find_control(std::string("ÄRENDEN"), std::string(ct::TreeItem), {}, true, 0),
              w.tree_item("Konsultationsärenden"));
}

TEST_F(LayerTest, PollsEveryThreeTenthsUntilTheTimeOut) {
    mem::build_ehr_main_window(scene);
    EXPECT_EQ(uia.find_control(std::string("Saknas"), {}, {}, false, 5), nullptr);
    EXPECT_EQ(walks(), 17);  // passes at 0, 0.3, ... 4.8
    EXPECT_GE(scene.clock->elapsed(), 5.0);
    EXPECT_LT(scene.clock->elapsed(), 5.2);
    const int before = walks();
    EXPECT_EQ(uia.find_control(std::string("Saknas"), {}, {}, false, 0), nullptr);
    EXPECT_EQ(uia.find_control(std::string("Saknas"), {}, {}, false, -1), nullptr);
    EXPECT_EQ(walks(), before + 2);
}

TEST_F(LayerTest, ControlAppearingLaterIsFoundOnTheNextPass) {
    auto w = mem::build_ehr_main_window(scene);
    mem::NodePtr dialog;
    scene.clock->at(1.0, [&] { dialog = w.window->add(ct::Button, "OK"); });
    EXPECT_NE(uia.wait_for_control(std::string("OK"), std::string(ct::Button)), nullptr);
    EXPECT_NEAR(scene.clock->elapsed(), 1.2, 1e-6);
}

TEST_F(LayerTest, FailingWalkIsLoggedAndCountsAsEmpty) {
    auto w = mem::build_ehr_main_window(scene);
    w.tree->failing_walk = true;
    EXPECT_EQ(uia.find_control(std::string("Journaltext"), std::string(ct::TreeItem), {}, false, 0), nullptr);
    EXPECT_TRUE(logged("Fel vid descendants(): walk failed"));
    // find_controls keeps what it met before the failure.
    auto found = uia.find_controls({}, std::string(ct::Button));
    EXPECT_EQ(found.size(), 5u);
}

TEST_F(LayerTest, WaitForGoneChecksTheTreeNotTheCache) {
    auto w = mem::build_ehr_main_window(scene);
    auto dialog = w.window->add(ct::Button, "Avbryt");
    ASSERT_TRUE(uia.find_control(std::string("Avbryt"), std::string(ct::Button)));
    scene.clock->at(2.0, [&] { dialog->remove(); });
    EXPECT_TRUE(uia.wait_for_control_gone(std::string("Avbryt"), std::string(ct::Button)));
    EXPECT_TRUE(logged("Kontroll försvann: Avbryt"));
    EXPECT_NEAR(scene.clock->elapsed(), 2.1, 1e-6);

    w.window->add(ct::Button, "Stannar");
    const double start = scene.clock->elapsed();
    EXPECT_FALSE(uia.wait_for_control_gone(std::string("Stannar"), {}, {}, 3));
    EXPECT_GE(scene.clock->elapsed() - start, 3.0 - 1e-9);
}

TEST_F(LayerTest, BatchMakesOneWalkAndGivesEachElementToOneRecord) {
    auto w = mem::build_ehr_main_window(scene);
    std::vector<Criteria> specs = {
        {std::string("Recept"), std::string(ct::TreeItem), {}, false},
        {std::string("recept"), {}, {}, true},  // the same element would match: it is taken by record 0
        {{}, {}, std::string("1436"), false},
        {std::string("Saknas"), {}, {}, false},
    };
    auto found = uia.find_controls_batch(specs);
    EXPECT_EQ(walks(), 1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(0), w.tree_item("Recept"));
    EXPECT_EQ(found.at(2), w.patient_search);
    EXPECT_TRUE(logged("Batch: hittade 2/4 kontroller"));
    EXPECT_EQ(uia.transient_cache_size(), 0u);
}

TEST_F(LayerTest, QuietWhenNotVerbose) {
    uia.verbose = false;
    EXPECT_FALSE(uia.ensure_tc());
    EXPECT_EQ(log.str(), "");
}

TEST(MissingServices, AreLoggedOnceOnFirstUseAndFindNothing) {
    std::ostringstream log;
    int made = 0;
    TCUIA uia(
        [&] {
            ++made;
            UiaServices s;
            s.missing = {"display"};
            return s;
        },
        true, &log);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(uia.ensure_tc());
    EXPECT_FALSE(uia.click_button("Nytt", 0));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log.str().find("    [uia] Saknas: display\n"), 0u);
}

}  // namespace
}  // namespace omb::ehr::test
