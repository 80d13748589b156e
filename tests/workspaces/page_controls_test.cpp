// The shared controls of the four workspace pages in the real window:
// microphone choice, source-button locks, the record slot, maximize, Copy,
// Save's target, Clear all, the banner wrappers and the page without engine.
#include "workspace_fixture.h"

namespace omb::workspaces::testing {
namespace {

using engine::detail::RawDevice;

std::vector<engine::AudioDevice> listed(std::vector<RawDevice> raw, int default_input) {
    return engine::detail::pick_input_devices(raw, default_input);
}

TEST_F(WorkspaceTest, MicrophonePreselection) {
    const std::string star = "  \u2605";
    const std::vector<RawDevice> three = {{"Built-in", 2}, {"USB Mic", 1}, {"Headset", 1}};
    struct Case {
        const char* name;
        std::string settings;
        std::vector<RawDevice> raw;
        int default_input;
        bool engine;
        std::string trans_shown;
        std::optional<int> trans_index;
    } cases[] = {
        {"saved name present", R"({"audio_device_name": "USB Mic"})", three, 0, true, "USB Mic", 1},
        {"saved name gone", R"({"audio_device_name": "Old Mic"})", three, 0, true, "Built-in" + star, 0},
        {"saved name is the default's", R"({"audio_device_name": "Built-in"})", three, 0, true, "Built-in" + star, 0},
        {"nothing saved, default last", "{}", three, 2, true, "Headset" + star, 2},
        {"nothing saved, no default", "{}", three, -1, true, "Built-in", 0},
        // The second "USB Mic" (index 2) is not listed: its twin's index is used.
        {"duplicate names", R"({"audio_device_name": "USB Mic"})", {{"Built-in", 2}, {"USB Mic", 1}, {"USB Mic", 1}},
         0, true, "USB Mic", 1},
        {"no device", R"({"audio_device_name": "USB Mic"})", {}, -1, true, "Default device", std::nullopt},
        {"no engine", R"({"audio_device_name": "USB Mic"})", three, 0, false, "(not available)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        devices = listed(c.raw, c.default_input);
        start(c.settings, c.engine);
        EXPECT_EQ(tk().get_var(trans().audio_var), c.trans_shown);
        EXPECT_EQ(trans()._get_selected_audio_device(), c.trans_index);
        // The other pages follow the entry the Consultation shows.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(tk().get_var(page(i).audio_var), c.trans_shown);
            EXPECT_EQ(page(i)._get_selected_audio_device(), c.trans_index);
        }
        // Nothing is saved until the user picks.
        EXPECT_EQ(saved_settings().dump(), nlohmann::ordered_json::parse(c.settings).dump());
    }
}

TEST_F(WorkspaceTest, PickingAMicrophoneIsRememberedOnTheConsultationOnly) {
    devices = listed({{"Built-in", 2}, {"USB Mic", 1}}, 0);
    start();
    auto pick = [&](WorkspacePage& p, int entry) {
        show_page(p.spec.page_index);
        click(p.audio_combo->label);
        tk().run_until([&] { return p.audio_combo->overlay_open(); }, 2000);
        const std::string inner = tk().call({"lindex", tk().call({"winfo", "children", p.audio_combo->overlay_path()}), 0});
        const std::string item = tk().call({"lindex", tk().call({"winfo", "children", inner}), entry});
        click(item);
    };
    pick(page(2), 1);
    EXPECT_EQ(page(2)._get_selected_audio_device(), 1);
    EXPECT_FALSE(saved_settings().contains("audio_device_name"));
    pick(trans(), 1);
    EXPECT_EQ(trans()._get_selected_audio_device(), 1);
    const auto s = saved_settings();
    EXPECT_EQ(s["audio_device_name"], "USB Mic") << "the name without the star";
    EXPECT_EQ(s["audio_device_index"], 1);
}

TEST_F(WorkspaceTest, SourceLocksAreCountedPerSource) {
    start();
    WorkspacePage& p = page(1);
    auto state = [&] {
        return std::string(p.rec_btn->disabled() ? "R" : "r") + (p.import_btn->disabled() ? "I" : "i") +
               (p.wf_toggle_btn->disabled() ? "W" : "w") + (p.stop_btn->disabled() ? "S" : "s");
    };
    struct Step { const char* what; std::function<void()> act; const char* want; } steps[] = {
        {"recording", [&] { p._lock_other_btns(Source::recording); }, "rIWs"},
        {"recording ends", [&] { p._unlock_all_btns(Source::recording); }, "riws"},
        {"import", [&] { p._lock_other_btns(Source::import); }, "RiWs"},
        {"a watched file while importing", [&] { p._lock_other_btns(Source::watchfolder); }, "RIWs"},
        {"import ends: the watched file keeps its locks", [&] { p._unlock_all_btns(Source::import); }, "RIws"},
        {"an unlock of a source holding nothing", [&] { p._unlock_all_btns(Source::recording); }, "RIws"},
        {"watched file ends", [&] { p._unlock_all_btns(Source::watchfolder); }, "riws"},
    };
    for (const auto& s : steps) {
        s.act();
        tk().update();
        EXPECT_EQ(state(), s.want) << s.what;
    }
    // A locked button shows the padlock; its own look comes back afterwards.
    const std::string image = p.import_btn->cget("image");
    p._lock_other_btns(Source::recording);
    EXPECT_EQ(p.import_btn->cget("image"), app->_get_lock_icon(20));
    p._unlock_all_btns(Source::recording);
    EXPECT_EQ(p.import_btn->cget("image"), image);
}

TEST_F(WorkspaceTest, TheSlotShowsOneButtonAndStopStaysUsableWhileLocked) {
    start();
    int toggles = 0;
    trans().start_or_stop_recording = [&] { ++toggles; };
    const std::string slot = trans().rec_slot;
    EXPECT_EQ(tk().call({"pack", "slaves", slot}), trans().rec_btn->path());
    trans()._lock_other_btns(Source::import);  // an import locks the record button
    trans()._show_stop_btn();
    tk().update();
    EXPECT_EQ(tk().call({"pack", "slaves", slot}), trans().stop_btn->path());
    click(trans().stop_btn->path(), 20, 10);
    EXPECT_EQ(toggles, 1);
    trans()._show_start_btn();
    tk().update();
    EXPECT_EQ(tk().call({"pack", "slaves", slot}), trans().rec_btn->path());
    click(trans().rec_btn->path(), 20, 10);
    EXPECT_EQ(toggles, 1) << "the locked record button does nothing";
    EXPECT_EQ(tk().call({"winfo", "width", slot}), "180");
}

TEST_F(WorkspaceTest, MaximizeTwiceRestoresOrderAndPadding) {
    start();
    for (int i : {0, 1, 3}) {
        WorkspacePage& p = page(i);
        show_page(i);
        const std::string before = tk().call({"pack", "slaves", p.frame});
        const std::string info = tk().call({"pack", "info", p.upper_card->outer});
        click(p.maximize_btn);
        EXPECT_TRUE(p.maximized);
        EXPECT_EQ(tk().call({"winfo", "manager", p.upper_card->outer}), "");
        click(p.maximize_btn);
        EXPECT_FALSE(p.maximized);
        EXPECT_EQ(tk().call({"pack", "slaves", p.frame}), before) << i;
        EXPECT_EQ(tk().call({"pack", "info", p.upper_card->outer}), info) << i;
    }
    EXPECT_TRUE(page(2).maximize_btn.empty()) << "Dictation has one card and no toggle";
    EXPECT_FALSE(page(2).upper_card.has_value());
}

TEST_F(WorkspaceTest, CopyOnEveryPageTakesTheResultBoxAndAnEmptyBoxChangesNothing) {
    start();
    for (int i = 0; i <= 3; ++i) {
        WorkspacePage& p = page(i);
        show_page(i);
        if (!p.raw_text.empty()) fill(p.raw_text, "the transcript");
        fill(p.text, "  Result of page " + std::to_string(i) + " \u2014 \U0001F600\n\n");
        p.set_status("before");
        click(p.copy_btn->path(), 10, 8);
        EXPECT_EQ(clipboard(), "Result of page " + std::to_string(i) + " \u2014 \U0001F600") << i;
        EXPECT_EQ(p.status(), "Copied to clipboard");
        set_clipboard("kept");
        fill(p.text, " \n\t");
        p.set_status("before");
        click(p.copy_btn->path(), 10, 8);
        EXPECT_EQ(clipboard(), "kept") << i;
        EXPECT_EQ(p.status(), "before") << i;
    }
}

TEST_F(WorkspaceTest, ClearAllEmptiesTheBoxesAndLeavesThePanels) {
    start();
    for (int i = 0; i <= 3; ++i) {
        WorkspacePage& p = page(i);
        show_page(i);
        if (!p.raw_text.empty()) fill(p.raw_text, "transcript");
        fill(p.text, "result");
        p._show_done();
        p._show_transcript_done();
        click(p.clear_btn->path(), 10, 8);
        if (!p.raw_text.empty()) {
            EXPECT_EQ(box(p.raw_text), "");
        }
        EXPECT_EQ(box(p.text), "");
        EXPECT_EQ(p.status(), "Ready");
        EXPECT_EQ(tk().call({"winfo", "manager", p.done_label}), "");
        if (!p.transcript_done_label.empty()) {
            EXPECT_EQ(tk().call({"winfo", "manager", p.transcript_done_label}), "");
        }
    }
    show_page(0);
    trans()._trans_show_dfa("f", "a");
    trans()._trans_show_remiss("remiss");
    click(trans().clear_btn->path(), 10, 8);
    EXPECT_EQ(mapped(trans().trans_dfa_frame), "1");
    EXPECT_EQ(mapped(trans().trans_remiss_frame), "1");
    EXPECT_EQ(box(trans().trans_remiss_text), "remiss");
    EXPECT_EQ(trans()._trans_dfa_funk, "f");
}

TEST_F(WorkspaceTest, BannerWrappersShowUnderTheStatusRowAndFillTheTab) {
    start();
    for (int i = 1; i <= 3; ++i) {
        WorkspacePage& p = page(i);
        show_page(i);
        p._show_progress("Transcribing", 40, "0:12");
        tk().update();
        const std::string slaves = tk().call({"pack", "slaves", p.frame});
        EXPECT_NE(slaves.find(p.status_row + " " + p.banner), std::string::npos) << slaves;
        const auto& tab = app->window()._custom_tabs[static_cast<std::size_t>(i)];
        EXPECT_NE(tk().call({tab.canvas, "coords", tab.progress_id}), "0.0 0.0 0.0 0.0") << i;
        p._hide_progress();
        EXPECT_EQ(tk().call({"winfo", "manager", p.banner}), "");
    }
}

TEST_F(WorkspaceTest, WithoutTheEngine) {
    start("{}", false);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_FALSE(page(i).import_btn) << i;
        EXPECT_FALSE(page(i).wf_toggle_btn) << i;
    }
    EXPECT_FALSE(trans().warning_label.empty());
    EXPECT_NE(tk().cget(trans().warning_label, "-text").find("omb_transcribe saknas"), std::string::npos);
    int toggles = 0;
    page(3).start_or_stop_recording = [&] { ++toggles; };
    show_page(3);
    click(page(3).rec_btn->path(), 20, 10);
    EXPECT_EQ(toggles, 0);
    ASSERT_EQ(app->warnings.size(), 1u);
    EXPECT_EQ(app->warnings[0].rfind("Not available|Transcription not available.", 0), 0u) << app->warnings[0];
    // Locks skip the buttons that are not there.
    page(3)._lock_other_btns(Source::import);
    EXPECT_TRUE(page(3).rec_btn->disabled());
    page(3)._unlock_all_btns(Source::import);
    EXPECT_FALSE(page(3).rec_btn->disabled());
}

TEST_F(WorkspaceTest, SaveWritesThePagesResultBoxUnderItsName) {
    start();
    const char* names[] = {"ClinicalNote_", "Interview_Article_", "Dictation_", "MeetingMinutes_"};
    for (int i = 0; i <= 3; ++i) {
        WorkspacePage& p = page(i);
        show_page(i);
        app->save_answer = (home / ("page" + std::to_string(i) + ".docx")).string();
        if (!p.raw_text.empty()) fill(p.raw_text, "transcript only");
        fill(p.text, "");
        click(p.save_btn->path(), 10, 8);
        EXPECT_TRUE(app->save_offers.empty()) << "an empty box opens no dialog";
        fill(p.text, "Result text");
        click(p.save_btn->path(), 10, 8);
        ASSERT_EQ(app->save_offers.size(), 1u);
        EXPECT_EQ(app->save_offers[0].rfind(names[i], 0), 0u) << app->save_offers[0];
        EXPECT_TRUE(fs::exists(app->save_answer)) << i;
        app->save_offers.clear();
    }
}

}  // namespace
}  // namespace omb::workspaces::testing
