#include "app/ui/main_window.h"

#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

class MainWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MainWindowHooks hooks;
        hooks.toggle_recording = [this] { ++toggles; };
        hooks.tab_reached = [this](int idx) { reached.push_back(idx); };
        mw = std::make_unique<MainWindow>(*tk, nullptr, "Phrases", "Settings", hooks);
        mw->build();
        mw->bind_page_change_and_keys();
        tk->eval("wm geometry . 800x850+0+0");
        tk->update();
    }
    void TearDown() override {
        mw.reset();
        UiTest::TearDown();
    }
    void focus(const std::string& w) {
        tk->call({"focus", "-force", w});
        tk->update();
    }
    void key(const std::string& w, const std::string& sequence, unsigned long time = 0) { send_key(w, sequence, time); }
    std::string title_fill(int i) { return tk->call({mw->_custom_tabs[i].canvas, "itemcget", mw->_custom_tabs[i].text_id, "-fill"}); }
    std::string title_font(int i) { return tk->call({mw->_custom_tabs[i].canvas, "itemcget", mw->_custom_tabs[i].text_id, "-font"}); }
    std::string gear_state() { return tk->call({mw->_tab_gear_btn, "itemcget", mw->_gear_circle_id, "-state"}); }

    std::unique_ptr<MainWindow> mw;
    int toggles = 0;
    std::vector<int> reached;  // pages the Tab key reached, as told
};

TEST_F(MainWindowTest, PagesAndTabBarAreBuilt) {
    EXPECT_EQ(tk->call({mw->notebook, "index", "end"}), "6");
    EXPECT_EQ(tk->call({"ttk::style", "layout", "Tabless.TNotebook.Tab"}).rfind("null", 0), 0u);
    // No tab row: the first page starts at the container's top edge, inside
    // the client area's invisible 2-pixel border.
    EXPECT_LE(winfo("y", mw->trans_frame), 2);
    EXPECT_EQ(tk->call({mw->notebook, "tab", 4, "-text"}), "Phrases");
    EXPECT_EQ(tk->cget(mw->trans_frame, "-padding"), "8");
    ASSERT_EQ(mw->_custom_tabs.size(), 6u);
    EXPECT_TRUE(mw->_custom_tabs[5].is_settings);
    EXPECT_TRUE(mw->_custom_tabs[5].canvas.empty());
    for (int i = 0; i < 5; ++i) {
        const auto& t = mw->_custom_tabs[i];
        int w = std::stoi(tk->call({"font", "measure", tk::Font{"Segoe UI", 11, true}, mw->_tab_defs[i]})) + 18;
        EXPECT_EQ(t.width, w);
        EXPECT_EQ(tk->cget(t.canvas, "-width"), std::to_string(w));
        EXPECT_EQ(t.ul_x2, w - 4);
        EXPECT_EQ(tk->call({t.canvas, "itemcget", t.text_id, "-text"}), mw->_tab_defs[i]);
    }
    // Without an icon image the gear is the text symbol.
    EXPECT_EQ(tk->call({mw->_tab_gear_btn, "itemcget", "2", "-text"}), "\xE2\x9A\x99");
    // Page 0 is marked.
    EXPECT_EQ(title_fill(0), "#9B7BB8");
    EXPECT_EQ(title_font(0), "{DejaVu Sans} 11 bold");
    EXPECT_EQ(gear_state(), "hidden");
}

TEST_F(MainWindowTest, ProgressFillColoursAndSpans) {
    struct Colour { int page; const char* fill; } colours[] = {
        {0, "#d7cae2"}, {1, "#bdd1e7"}, {2, "#e2d2d6"}, {3, "#c5dcc9"}, {4, "#c3e7d9"},
    };
    for (const auto& c : colours) EXPECT_EQ(mw->_custom_tabs[c.page].progress_color, c.fill);

    const auto& t = mw->_custom_tabs[0];
    auto coords = [&] { return tk->call({t.canvas, "coords", t.progress_id}); };
    auto state = [&] { return tk->call({t.canvas, "itemcget", t.progress_id, "-state"}); };
    auto span = [&](double f) { return "4.0 0.0 " + std::to_string(4 + static_cast<int>((t.width - 8) * f)) + ".0 28.0"; };
    struct Case { double pct; const char* state; double f; } cases[] = {
        {50, "normal", 0.5}, {250, "normal", 1.0}, {100, "normal", 1.0}, {0.5, "normal", 0.005}, {33, "normal", 0.33},
    };
    for (const auto& c : cases) {
        mw->_set_tab_progress(0, c.pct);
        EXPECT_EQ(state(), c.state) << c.pct;
        EXPECT_EQ(coords(), span(c.f)) << c.pct;
    }
    mw->_set_tab_progress(0, 0);
    EXPECT_EQ(state(), "hidden");
    mw->_set_tab_progress(0, 40);
    mw->_set_tab_progress(0, -3);
    EXPECT_EQ(state(), "hidden");
    // Settings, out of range: nothing changes, nothing fails.
    mw->_set_tab_progress(1, 40);
    for (int idx : {5, 9, -1}) mw->_set_tab_progress(idx, 40);
    EXPECT_EQ(tk->call({mw->_custom_tabs[1].canvas, "coords", mw->_custom_tabs[1].progress_id}),
              "4.0 0.0 " + std::to_string(4 + static_cast<int>((mw->_custom_tabs[1].width - 8) * 0.4)) + ".0 28.0");
}

TEST_F(MainWindowTest, TabCyclesPagesFromEveryPage) {
    focus(mw->trans_frame);
    for (int i = 1; i <= 6; ++i) {
        // The window's last focus: the application's own may be gone to another client.
        key(tk->call({"focus", "-lastfor", "."}), "<Tab>");
        int expect = i % 6;
        EXPECT_EQ(mw->current_page(), expect);
        if (expect != 5) {
            EXPECT_EQ(title_fill(expect), mw->_tab_accent[expect]);
            EXPECT_EQ(title_font(expect), "{DejaVu Sans} 11 bold");
        }
        EXPECT_EQ(gear_state(), expect == 5 ? "normal" : "hidden");
    }
    // Only Phrases and Settings are told, each once, in the order reached.
    tk->run_until([&] { return reached.size() >= 2; }, 30000);
    EXPECT_EQ(reached, (std::vector<int>{4, 5}));
}

TEST_F(MainWindowTest, TabInsideTextBoxStaysOnThePage) {
    std::string text = tk->widget("text", mw->journ_frame);
    tk->call({"pack", text});
    mw->select_page(1);
    tk->update();
    focus(text);
    key(text, "<Tab>");
    EXPECT_EQ(mw->current_page(), 1);
    EXPECT_EQ(tk->call({text, "get", "1.0", "end-1c"}), "\t");
    // A single-line entry does not keep the key.
    std::string entry = tk->widget("ttk::entry", mw->journ_frame);
    tk->call({"pack", entry});
    focus(entry);
    key(entry, "<Tab>");
    EXPECT_EQ(mw->current_page(), 2);
}

TEST_F(MainWindowTest, SpaceTogglesOnlyOnConsultationOutsideFieldsAndButtons) {
    std::string entry = tk->widget("ttk::entry", mw->trans_frame);
    std::string text = tk->widget("text", mw->trans_frame, {"-height", 2});
    int pressed = 0;
    std::string btn = tk->widget("ttk::button", mw->trans_frame,
                                 {"-text", "Record", "-command", tk->command([&](const std::vector<std::string>&) {
                                      ++pressed;
                                      return std::string();
                                  }, "test button")});
    std::string check = tk->widget("ttk::checkbutton", mw->trans_frame, {"-text", "x"});
    for (const auto& w : {entry, text, btn, check}) tk->call({"pack", w});
    tk->update();

    focus(mw->trans_frame);
    key(mw->trans_frame, "<KeyPress-space>", 1000);
    key(mw->trans_frame, "<KeyRelease-space>", 1100);
    EXPECT_EQ(toggles, 1);

    struct Case { std::string widget; const char* what; } fields[] = {{entry, "entry"}, {text, "text"}, {check, "check"}};
    for (const auto& c : fields) {
        focus(c.widget);
        key(c.widget, "<KeyPress-space>", 2000);
        key(c.widget, "<KeyRelease-space>", 2100);
        EXPECT_EQ(toggles, 1) << c.what;
    }
    EXPECT_EQ(tk->call({entry, "get"}), " ");
    EXPECT_EQ(tk->call({text, "get", "1.0", "end-1c"}), " ");

    // A button's own Space action runs once; the recording is left alone.
    focus(btn);
    key(btn, "<KeyPress-space>", 3000);
    key(btn, "<KeyRelease-space>", 3100);
    tk->run_until([&] { return pressed > 0; }, 30000);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(toggles, 1);

    // Other pages: nothing.
    mw->select_page(3);
    tk->update();
    focus(mw->meet_frame);
    key(mw->meet_frame, "<KeyPress-space>", 4000);
    key(mw->meet_frame, "<KeyRelease-space>", 4100);
    EXPECT_EQ(toggles, 1);
}

TEST_F(MainWindowTest, HeldSpaceTogglesOnce) {
    focus(mw->trans_frame);
    // X key auto-repeat: release and press carry the same time stamp.
    key(mw->trans_frame, "<KeyPress-space>", 5000);
    for (unsigned long t = 5500; t < 6000; t += 33) {
        key(mw->trans_frame, "<KeyRelease-space>", t);
        key(mw->trans_frame, "<KeyPress-space>", t);
    }
    key(mw->trans_frame, "<KeyRelease-space>", 6100);
    EXPECT_EQ(toggles, 1);
    key(mw->trans_frame, "<KeyPress-space>", 7000);
    key(mw->trans_frame, "<KeyRelease-space>", 7100);
    EXPECT_EQ(toggles, 2);
}

TEST_F(MainWindowTest, GearAndTitleClicksMarkThePage) {
    click(mw->_tab_gear_btn, 14, 14);
    EXPECT_EQ(mw->current_page(), 5);
    EXPECT_EQ(gear_state(), "normal");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title_fill(i), "#8A8278");
        EXPECT_EQ(title_font(i), "{DejaVu Sans} 11");
    }
    click(mw->_custom_tabs[2].canvas, 10, 10);
    EXPECT_EQ(mw->current_page(), 2);
    EXPECT_EQ(gear_state(), "hidden");
    EXPECT_EQ(title_fill(2), "#B8909A");
    EXPECT_EQ(title_font(2), "{DejaVu Sans} 11 bold");
    EXPECT_EQ(tk->call({mw->_custom_tabs[2].canvas, "itemcget", mw->_custom_tabs[2].underline_id, "-fill"}), "#B8909A");
    EXPECT_EQ(tk->call({mw->_custom_tabs[0].canvas, "itemcget", mw->_custom_tabs[0].underline_id, "-fill"}), "#F5F0E8");
    // Any caller's page selection moves the mark.
    mw->select_page(4);
    tk->update();
    EXPECT_EQ(title_fill(4), "#6BC5A0");
}

TEST_F(MainWindowTest, ShowSettingsTabShowsHiddenWindow) {
    tk->call({"wm", "withdraw", "."});
    tk->update();
    mw->_show_settings_tab();
    tk->update();
    EXPECT_EQ(tk->call({"wm", "state", "."}), "normal");
    EXPECT_EQ(mw->current_page(), 5);
    EXPECT_EQ(gear_state(), "normal");
}

using MainWindowTitles = omb::test::GuiTest;

TEST_F(MainWindowTitles, SettingsPageIsFoundByTitle) {
    tk::Interp tk;
    struct Case { const char* title; int index; } cases[] = {{"Settings", 5}, {"INSTÄLLNINGAR", 5}, {"Config", 5}};
    for (const auto& c : cases) {
        MainWindow mw(tk, nullptr, "Phrases", c.title, {});
        EXPECT_EQ(mw.settings_index(), c.index) << c.title;
    }
    MainWindow odd(tk, nullptr, "Settings", "Other", {});
    EXPECT_EQ(odd.settings_index(), 4);
}

}  // namespace
}  // namespace omb::ui
