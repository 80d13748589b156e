#include <stdexcept>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace omb::app {
namespace {

using AppWindowTest = test::AppTest;

TEST_F(AppWindowTest, ConstructionLeavesHiddenWindowWithTabBarAndPages) {
    EXPECT_EQ(tk().call({"wm", "state", "."}), "withdrawn");
    EXPECT_EQ(tk().call({"wm", "title", "."}), "Ombrix");
    EXPECT_EQ(tk().call({"wm", "minsize", "."}), "700 600");
    EXPECT_FALSE(app->_logo_48_img.empty());
    EXPECT_EQ(app->_t_bg, "#F5F0E8");
    EXPECT_EQ(app->_t_btn_go, "#5A8A5A");
    EXPECT_TRUE(app->theme().light_theme);
    EXPECT_EQ(app->_deferred_tab_builders.size(), 6u);
    EXPECT_FALSE(app->_bg_whisper_download.active);
    EXPECT_FALSE(app->_abort);
    EXPECT_EQ(app->_waiter, nullptr);
    EXPECT_EQ(app->_uia, nullptr);
    const auto& defs = app->window()._tab_defs;
    EXPECT_EQ(defs, (std::vector<std::string>{"Consultation", "Interview", "Dictation", "Meetings", "Phrases",
                                              "Settings"}));
    EXPECT_EQ(app->window().settings_index(), 5);

    show();
    EXPECT_EQ(tk().call({"winfo", "width", "."}), "800");
    EXPECT_EQ(tk().call({"winfo", "height", "."}), "850");
    EXPECT_EQ(app->window().current_page(), 0);
}

TEST_F(AppWindowTest, EscapeHidesAndSettingsTabShowsAgain) {
    show();
    key(app->window().trans_frame, "<Escape>");
    EXPECT_EQ(tk().call({"wm", "state", "."}), "withdrawn");
    app->_show_settings_tab();
    tk().update();
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal");
    EXPECT_EQ(app->window().current_page(), 5);
}

TEST_F(AppWindowTest, EscapeInOpenDropdownClosesOnlyTheList) {
    show();
    tk().set_var("fmt", "A");
    auto dd = app->_make_dropdown(app->window().trans_frame, "fmt",
                                  std::make_shared<ui::Choices>(ui::Choices{{"a", "A"}, {"b", "B"}}));
    tk().call({"pack", dd->path()});
    tk().update();
    dd->_show_overlay();
    tk().run_until([] { return false; }, 30);
    key(app->window().trans_frame, "<Escape>");
    EXPECT_FALSE(dd->overlay_open());
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal");
}

TEST_F(AppWindowTest, CtrlQAndCloseButtonEndTheEventLoop) {
    for (const char* how : {"ctrl-q", "close"}) {
        if (!app) SetUp();
        app->_show_window();
        std::string how_s = how;
        tk().after(200, [&, how_s] {
            if (how_s == "ctrl-q") {
                take_focus(app->window().trans_frame);
                tk().call({"event", "generate", app->window().trans_frame, "<Control-q>"});
            } else {
                tk().eval("[wm protocol . WM_DELETE_WINDOW]");
            }
        });
        // A failsafe so that a broken quit ends the test instead of hanging it.
        bool timed_out = false;
        tk().after(5000, [&] {
            timed_out = true;
            tk().quit();
        });
        tk().mainloop();
        EXPECT_FALSE(timed_out) << how;
        EXPECT_FALSE(tk().exists(".")) << how;
        EXPECT_EQ(app->ended_with, 0) << how;
        TearDown();
    }
}

TEST_F(AppWindowTest, SpaceReachesTheConsultationPage) {
    struct Recorder : Page {
        using Page::Page;
        int toggles = 0;
        void build(const std::string&) override {}
        void on_space() override { ++toggles; }
    };
    auto page = std::make_unique<Recorder>(*app);
    Recorder& rec = *page;
    app->set_page(0, std::move(page));
    show();
    take_focus(app->window().trans_frame);
    tk().call({"event", "generate", app->window().trans_frame, "<KeyPress-space>", "-time", 100});
    tk().call({"event", "generate", app->window().trans_frame, "<KeyRelease-space>", "-time", 150});
    tk().update();
    EXPECT_EQ(rec.toggles, 1);
}

// A page set by the program is built into its frame once and told, in order,
// what happens to the window; one that fails at the quit does not keep the
// others from stopping.
TEST_F(AppWindowTest, PagesOnTheSeamAreBuiltAndToldWhatHappens) {
    struct Probe : Page {
        Probe(OmbrixApp& app, std::string name, std::vector<std::string>& log, bool fail_quit)
            : Page(app), name(std::move(name)), log(log), fail_quit(fail_quit) {}
        void build(const std::string& frame) override { log.push_back(name + " build " + frame); }
        void on_window_shown() override { log.push_back(name + " window shown"); }
        void on_shown(Reached how) override {
            log.push_back(name + (how == Reached::tab_key ? " shown by Tab" : " shown with the window"));
        }
        void on_hidden() override { log.push_back(name + " hidden"); }
        void on_quit() override {
            log.push_back(name + " quit");
            if (fail_quit) throw std::runtime_error("stuck");
        }
        std::string name;
        std::vector<std::string>& log;
        bool fail_quit;
    };
    std::vector<std::string> log;
    app->set_page(1, std::make_unique<Probe>(*app, "interview", log, true));
    app->set_page(5, std::make_unique<Probe>(*app, "settings", log, false));
    EXPECT_THROW(app->set_page(4, std::make_unique<Probe>(*app, "x", log, false)), std::invalid_argument)
        << "the Phrases page is the app's own";
    EXPECT_THROW(app->set_page(6, std::make_unique<Probe>(*app, "x", log, false)), std::out_of_range);
    app->_build_deferred_tabs();
    app->_build_deferred_tabs();  // builds once
    EXPECT_EQ(log, (std::vector<std::string>{"interview build " + app->window().journ_frame,
                                             "settings build " + app->window().upg_frame}));
    log.clear();
    app->_show(1);
    tk().update();
    EXPECT_EQ(log, (std::vector<std::string>{"interview window shown", "settings window shown",
                                             "interview shown with the window"}));
    log.clear();
    key(app->window().journ_frame, "<Escape>");
    EXPECT_EQ(log, std::vector<std::string>{"interview hidden"});
    // Tab from Phrases reaches Settings, which hears it after the window's delay.
    app->_show(4);
    log.clear();
    key(app->window().phrase_frame, "<Tab>");
    tk().run_until([&] { return !log.empty(); }, 5000);
    EXPECT_EQ(log, std::vector<std::string>{"settings shown by Tab"});
    log.clear();
    app->_quit();
    EXPECT_EQ(log, (std::vector<std::string>{"interview quit", "settings quit"}));
    EXPECT_EQ(app->ended_with, 0);
}

}  // namespace
}  // namespace omb::app
