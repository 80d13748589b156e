// The polling waits over the in-memory desktop: each wait's success and
// time-out on the virtual clock, and what does not count as a change.
#include <sstream>

#include <gtest/gtest.h>

#include "ehr/memory_scene.h"
#include "ehr/tc_wait.h"

namespace omb::ehr::test {
namespace {

class WaitTest : public ::testing::Test {
public:
    WaitTest() : waiter(scene.services(), 0.15, true, &log) {}
    void focus(const std::string& handle, const std::string& cls = "DyalogEdit") {
        scene.desktop->focus = FocusedControl{nullptr, handle, cls, "text"};
    }
    double elapsed() const { return scene.clock->elapsed(); }
    bool logged(const std::string& line) const { return log.str().find("    [wait] " + line + "\n") != std::string::npos; }

    mem::Scene scene;
    std::ostringstream log;
    TCWaiter waiter;
};

TEST_F(WaitTest, FindsTheFirstMatchingWindowAndKeepsItWhenTheListingFails) {
    scene.add_window("Other", "Editor", {0, 0, 100, 100});
    auto small = scene.add_window("tk", "ProfDoc kalender", {0, 0, 50, 50});
    scene.add_window("DyalogForm", "", {0, 0, 900, 900});
    // The first in the listing, not the largest.
    EXPECT_EQ(waiter.find_tc_window().get(), small.get());
    scene.desktop->listing_error = "gone";
    EXPECT_EQ(waiter.find_tc_window().get(), small.get());
}

TEST_F(WaitTest, CountsAndACountAfterTheWindowWentSearchesAgain) {
    EXPECT_EQ(waiter.count_controls(), -1);
    auto w = mem::build_ehr_main_window(scene);
    int all = waiter.count_controls();
    EXPECT_GT(all, 0);
    EXPECT_EQ(waiter.count_edit_fields(), 2);
    // An element whose type cannot be read is not counted as an Edit.
    w.patient_id->unreadable = true;
    EXPECT_EQ(waiter.count_edit_fields(), 1);
    // The EHR restarts: the cached window is dead, the new one is found.
    scene.close_window(w.window);
    EXPECT_EQ(waiter.count_controls(), -1);
    auto again = mem::build_ehr_main_window(scene);
    EXPECT_EQ(waiter.count_controls(), all);
    EXPECT_EQ(waiter.cached_window().get(), again.window.get());
}

// Each wait: the change arrives at 0.5 s (success) or never (time-out at 2 s).
TEST_F(WaitTest, EachWaitSucceedsOnItsChangeAndTimesOutWithoutIt) {
    struct Case {
        const char* name;
        std::function<void(WaitTest&)> change;
        std::function<bool(TCWaiter&)> wait;
        const char* success_log;  // prefix
        const char* timeout_log;
    };
    std::vector<Case> cases = {
        {"edit", [](WaitTest& t) { t.focus("0x2", "DyalogEdit"); },
         [](TCWaiter& w) { return w.wait_for_edit_field(2); }, "Edit-fält fokuserat efter 0.6s",
         "TIMEOUT (2s) — inget Edit-fält"},
        {"focus", [](WaitTest& t) { t.focus("0x2", "DyalogList"); },
         [](TCWaiter& w) { return w.wait_for_focus_change(2); }, "Fokus ändrat efter 0.6s: DyalogForm → DyalogList",
         "TIMEOUT (2s) — fokus oförändrat"},
        {"controls", [](WaitTest& t) { t.scene.desktop->windows[0]->add(ct::Button, "OK"); },
         [](TCWaiter& w) { return w.wait_for_control_change(2); }, "Kontroller ändrades efter 0.6s: ",
         "TIMEOUT (2s) — kontrollantal oförändrat ("},
        {"window", [](WaitTest& t) { t.scene.add_window("tk", "Ny dialog", {0, 0, 10, 10}); },
         [](TCWaiter& w) { return w.wait_for_new_window({}, 2).has_value(); }, "Nytt fönster efter 0.6s",
         "TIMEOUT (2s) — inget nytt fönster"},
        {"dialog by focus", [](WaitTest& t) { t.focus("0x9", "DyalogForm"); },
         [](TCWaiter& w) { return w.wait_for_dialog(2); }, "Dialog detekterad (fokus) efter 0.6s",
         "TIMEOUT (2s) — ingen dialog"},
    };
    for (const Case& c : cases) {
        for (bool arrives : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (arrives ? " arrives" : " never"));
            mem::Scene fresh;
            scene = fresh;
            log.str("");
            waiter = TCWaiter(scene.services(), 0.15, true, &log);
            mem::build_ehr_main_window(scene);
            focus("0x1", "DyalogForm");
            if (arrives) scene.clock->at(0.5, [&] { c.change(*this); });
            EXPECT_EQ(c.wait(waiter), arrives);
            if (arrives) {
                EXPECT_NE(log.str().find(std::string("    [wait] ") + c.success_log), std::string::npos) << log.str();
                EXPECT_LT(elapsed(), 1.0);
            } else {
                EXPECT_NE(log.str().find(std::string("    [wait] ") + c.timeout_log), std::string::npos) << log.str();
                EXPECT_GE(elapsed(), 2.0);
                EXPECT_LT(elapsed(), 2.4);
            }
        }
    }
}

TEST_F(WaitTest, ATimeOutOfZeroPollsNothing) {
    mem::build_ehr_main_window(scene);
    focus("0x1", "DyalogEdit");  // would be success at once
    EXPECT_FALSE(waiter.wait_for_edit_field(0));
    EXPECT_FALSE(waiter.wait_for_focus_change(-1));
    EXPECT_FALSE(waiter.wait_for_control_change(0, 12345));
    EXPECT_FALSE(waiter.wait_for_new_window(std::set<std::string>{}, 0));
    EXPECT_FALSE(waiter.wait_for_dialog(0));
    EXPECT_FALSE(waiter.wait_after_action(0));
    EXPECT_EQ(elapsed(), 0);
    EXPECT_TRUE(logged("TIMEOUT (0s) — inget Edit-fält"));
}

TEST_F(WaitTest, NoFocusAndAVanishedWindowAreNoChange) {
    auto w = mem::build_ehr_main_window(scene);
    focus("0x1");
    scene.clock->at(0.2, [&] { focus(""); });
    EXPECT_FALSE(waiter.wait_for_focus_change(1));
    EXPECT_FALSE(waiter.wait_after_action(1));
    // The window goes: the count is -1, which is not a change either.
    scene.clock->at(scene.clock->elapsed() + 0.2, [&] { scene.close_window(w.window); });
    EXPECT_FALSE(waiter.wait_for_control_change(1));
    EXPECT_FALSE(waiter.wait_for_dialog(1));
}

TEST_F(WaitTest, ADialogCountIsTakenOnlyOnEveryThirdPoll) {
    auto w = mem::build_ehr_main_window(scene);
    focus("0x1");
    scene.clock->at(0.01, [&] { w.window->add(ct::Button, "OK"); });
    int walks_before = scene.counters->walks;
    EXPECT_TRUE(waiter.wait_for_dialog(5));
    // Polls at 0, 0.15, 0.30: the third one counts.
    EXPECT_NEAR(elapsed(), 0.30, 1e-9);
    EXPECT_TRUE(logged("Dialog detekterad (UIA) efter 0.3s"));
    EXPECT_EQ(scene.counters->walks - walks_before, 2);  // the start count and poll 3
}

TEST_F(WaitTest, ControlChangePollsAtTwiceTheIntervalAndTakesAGivenStart) {
    mem::build_ehr_main_window(scene);
    int now = waiter.count_controls();
    // A given start count that differs from now is a change at the first poll.
    EXPECT_TRUE(waiter.wait_for_control_change(5, now + 1));
    EXPECT_EQ(elapsed(), 0);
    EXPECT_FALSE(waiter.wait_for_control_change(1));
    EXPECT_EQ(scene.clock->sleeps, 4);  // 0, 0.3, 0.6, 0.9
}

TEST_F(WaitTest, NewWindowComparesWithTheGivenTitles) {
    scene.add_window("tk", "Gammal", {0, 0, 10, 10});
    scene.add_window("tk", "", {0, 0, 10, 10});
    // Open before the call but not in the given set: new.
    EXPECT_EQ(waiter.wait_for_new_window(std::set<std::string>{}, 1), std::optional<std::string>("Gammal"));
    EXPECT_EQ(waiter.wait_for_new_window({}, 0.5), std::nullopt);
    scene.clock->at(elapsed() + 0.2, [&] {
        scene.add_window("tk", "A", {0, 0, 10, 10});
        scene.add_window("tk", "B", {0, 0, 10, 10});
    });
    auto t = waiter.wait_for_new_window({}, 1);
    ASSERT_TRUE(t);
    EXPECT_TRUE(*t == "A" || *t == "B");
    // The title is not written to the log, only its length.
    EXPECT_EQ(log.str().find("'A'"), std::string::npos);
}

TEST_F(WaitTest, AfterActionReportsOnlyAfterSettling) {
    focus("0x1");
    scene.clock->at(0.2, [&] { focus("0x2"); });
    EXPECT_TRUE(waiter.wait_after_action(3, 0.5));
    EXPECT_NEAR(elapsed(), 0.30 + 0.5, 1e-9);
    EXPECT_FALSE(waiter.wait_after_action(1));
    EXPECT_EQ(log.str(), "");  // this wait logs nothing
}

TEST_F(WaitTest, UnreadableFocusIsTheEmptyRecord) {
    focus("0x5", "DyalogListView");
    EXPECT_TRUE(waiter.is_list_focused());
    EXPECT_FALSE(waiter.is_edit_focused());
    TCWaiter none(UiaServices{}, 0.15, true, &log);
    EXPECT_EQ(none.get_focused_info(), FocusInfo{});
    EXPECT_EQ(none.count_controls(), -1);
}

}  // namespace
}  // namespace omb::ehr::test
