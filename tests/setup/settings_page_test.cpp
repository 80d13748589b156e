// The Settings page in the real window, with the four workspace pages, on a
// private X server and home: the fake `ollama` program on PATH (when a test
// installs it), a fake xdg-open, and short waits in place of the long ones.
#include "setup/settings_page.h"
#include "setup/local_ai_wizard.h"

#include "app/format_hooks.h"
#include "app/model_row_hooks.h"
#include "engine/notes/omb_formats.h"
#include "tests/fakes/ollama/fake_ollama.h"
#include "workspace_fixture.h"
#include "workspaces/engine_page_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omb::setup::SettingsPage;

class SettingsPageTest : public omb::workspaces::testing::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (HasFatalFailure()) return;
        bin = home / "bin";
        fs::create_directories(bin);
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        ::setenv("FAKE_OLLAMA_STATE", (home / "models").c_str(), 1);
        ::setenv("FAKE_OLLAMA_ARGV_LOG", (home / "argv.log").c_str(), 1);
        ::setenv("FAKE_OLLAMA_STEP_MS", "20", 1);
        ::unsetenv("FAKE_OLLAMA_PULL_EXIT");
        ::unsetenv("OMBRIX_SERVICE_URL");
    }
    void TearDown() override {
        // Workers still running would post into a window that is gone.
        if (app && settings_page) tk().run_until([&] { return !settings().pull_running; }, 20000);
        for (int i = 0; i < 4; ++i)
            if (app && app->page(i)) page(i).wait_for_workers(20);
        WorkspaceTest::TearDown();
        omb::app::model_row_hooks() = {};
        omb::app::format_hooks() = {};
        ::unsetenv("OLLAMA_HOST");
        ::setenv("PATH", old_path.c_str(), 1);
    }

    void install_runtime() { fs::create_symlink(FAKE_OLLAMA_CLI, bin / "ollama"); }
    void set_models(const std::vector<std::string>& models) {
        std::ofstream out(home / "models", std::ios::trunc);
        for (const auto& m : models) out << m << '\n';
    }
    std::vector<std::string> argv_log() {
        std::vector<std::string> lines;
        std::ifstream in(home / "argv.log");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    void clear_argv_log() { fs::remove(home / "argv.log"); }

    // The window with every page, the Settings page's waits shortened; then
    // the first status refresh has run.
    void open(const std::string& settings_json) {
        if (row_server) {
            ::setenv("OLLAMA_HOST", row_server->url().c_str(), 1);
            page_engine = std::make_shared<omb::workspaces::PageEngine>();
        }
        start(settings_json, true);
        omb::app::TRANSCRIBE_CONFIG().clear();
        if (row_server) {
            // The Consultation page's row lists through the engine's own client.
            omb::app::TRANSCRIBE_CONFIG().set("llm_url", row_server->url());
            *page_engine = *omb::workspaces::make_engine_page_engine(*app);
        }
        omb::setup::SettingsServices services;
        services.ensure_server = [](const std::string&) { return std::string(); };
        services.tiers = [] { return omb::setup::wizard_models("gemma4:e4b", "gemma4:e2b", 3); };
        services.show_info = [this](const std::string& title, const std::string& msg) {
            infos.push_back(title + "|" + msg);
        };
        if (!real_opener)
            services.open_url = [this](const std::string& url, std::string*) {
                opened.push_back(url);
                return true;
            };
        omb::setup::SettingsTimings timings;
        timings.status_poll_ms = poll_ms;
        timings.notice_ms = 300;
        auto page = std::make_unique<SettingsPage>(*app, services, timings);
        settings_page = page.get();
        app->set_page(5, std::move(page));
        // As the program links the two format choosers.
        trans().sync_settings_format = [](const std::string& id) {
            if (omb::app::format_hooks().show_in_settings) omb::app::format_hooks().show_in_settings(id);
        };
        omb::app::format_hooks().show_in_consultation = [this](const std::string& id) {
            tk().set_var(trans()._trans_fmt_var, omb::engine::get_format_name(omb::engine::get_format(id).id));
        };
        // Counted on its way to the Consultation page's row.
        auto& row = omb::app::model_row_hooks().refresh_model_row;
        row = [this, real = row] {
            ++row_refreshes;
            if (real) real();
        };
        settings().build(app->window().page_frame(5));
        show_page(5);
        wait_status_checks(1);
    }
    // Waits until `n` status checks in all have run to their end.
    void wait_status_checks(int n) {
        ASSERT_TRUE(tk().run_until([&] { return settings().status_polls_scheduled >= n; }, 10000));
        tk().update();
    }
    // Whether `w` is on screen once pending geometry work is done.
    std::string mapped(const std::string& w) {
        tk().update();
        return WorkspaceTest::mapped(w);
    }
    SettingsPage& settings() { return *settings_page; }
    // Runs the timers of the next `ms`, then waits for the status check they start.
    void settle(int ms = 600) {
        const int done = settings().status_polls_scheduled;
        run_timers_due_within(ms);
        wait_status_checks(done + 1);
    }
    void wait_pull_done() { ASSERT_TRUE(tk().run_until([&] { return !settings().pull_running; }, 20000)); }
    std::string var(const std::string& name) { return tk().get_var(name); }
    std::string tier_info() { return var(settings()._upg_tier_info_var); }
    std::string status() { return var(settings()._upg_status_msg); }
    // A click on the panel of the tier labelled `label`.
    void click_tier(const std::string& label) {
        for (const auto& t : settings()._upg_tier_panels)
            if (t.label == label) {
                show_page(5);
                tk().call({"event", "generate", t.panel, "<Button-1>", "-x", 3, "-y", 3});
                tk().update();
                return;
            }
        ADD_FAILURE() << "no tier " << label;
    }
    std::string llm_setting() {
        auto s = saved_settings();
        return s.contains("llm_model") ? s["llm_model"].get<std::string>() : "<none>";
    }
    std::string engine_model() {
        auto v = omb::app::TRANSCRIBE_CONFIG().get("llm_model", "<none>");
        return v.is_string() ? v.get<std::string>() : "<none>";
    }

    fs::path bin;
    std::string old_path;
    SettingsPage* settings_page = nullptr;
    int row_refreshes = 0;
    int poll_ms = 400;  // the re-check while the runtime is missing
    std::unique_ptr<omb::fakes::FakeOllama> row_server;  // set: the Consultation row lists from it
    std::vector<std::string> infos;
};

TEST_F(SettingsPageTest, CardsInOrderAndTheWheelMovesOnlyTheShownSettingsPage) {
    omb::app::HAS_LANG = true;
    open(R"({"ai_consent": "cloud"})");
    omb::app::HAS_LANG = false;
    std::vector<std::string> expected = settings().cards;
    expected.push_back(settings()._upg_help_btn);
    ASSERT_EQ(expected.size(), 5u);  // processing, format, language place, version, help
    std::istringstream slaves(tk().call({"pack", "slaves", settings().content}));
    std::vector<std::string> packed;
    for (std::string w; slaves >> w;) packed.push_back(w);
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(expected[2], settings()._upg_trans_lang_slot);

    tk().call({"wm", "geometry", ".", "900x450"});
    show_page(5);
    tk().update();
    auto top = [&] { return tk().call({"lindex", tk().call({settings()._settings_canvas, "yview"}), 0}); };
    ASSERT_EQ(top(), "0.0");
    tk().call({"event", "generate", settings()._upg_local_radio, "<Button-5>"});
    tk().update();
    const std::string after_down = top();
    EXPECT_NE(after_down, "0.0");
    tk().call({"event", "generate", settings()._upg_local_radio, "<MouseWheel>", "-delta", 120});
    tk().update();
    EXPECT_NE(top(), after_down);  // one unit back up

    tk().call({settings()._settings_canvas, "yview", "moveto", 0});
    show_page(0);
    const std::string consult_widget = trans().text;
    for (const char* ev : {"<Button-5>", "<Button-4>"}) tk().call({"event", "generate", consult_widget, ev});
    tk().call({"event", "generate", consult_widget, "<MouseWheel>", "-delta", -240});
    tk().update();
    EXPECT_EQ(top(), "0.0");
}

TEST_F(SettingsPageTest, PanelsPaintTheirOwnWidgetsAndReactToClicksAsBuilt) {
    install_runtime();
    set_models({"gemma4:e4b", "llama3:8b"});
    open(R"({"ai_consent": "local"})");
    show_page(5);
    SettingsPage& s = settings();
    auto bg = [&](const std::string& w) { return tk().cget(w, "-bg"); };
    const std::string cloud_bullet = tk().call({"lindex", tk().call({"winfo", "children", s._upg_cloud_panel_children[1]}), 0});
    const std::string local_bullet = tk().call({"lindex", tk().call({"winfo", "children", s._upg_local_box}), 0});
    // The chosen panel, its bullets included; the tier block and the button keep their own colours.
    EXPECT_EQ(bg(s._upg_local_panel), "#F8F6F2");
    EXPECT_EQ(bg(local_bullet), "#F8F6F2");
    EXPECT_EQ(bg(s._upg_tier_block), "#FFD54F");
    EXPECT_EQ(bg(s._upg_tier_panels[0].panel), "#FFF8E1");
    const std::string button_bg = bg(s._upg_cleanup_btn->path());
    EXPECT_NE(button_bg, "#F8F6F2");
    EXPECT_EQ(tk().cget(s._upg_local_panel, "-highlightthickness"), "2");
    EXPECT_EQ(tk().cget(s._upg_cloud_panel, "-highlightthickness"), "1");
    // Hover paints only the panel that is not chosen.
    tk().call({"event", "generate", s._upg_cloud_panel, "<Enter>"});
    tk().call({"event", "generate", s._upg_local_panel, "<Enter>"});
    EXPECT_EQ(bg(cloud_bullet), "#FAFAF7");
    EXPECT_EQ(bg(s._upg_local_panel), "#F8F6F2");
    tk().call({"event", "generate", s._upg_cloud_panel, "<Leave>"});
    EXPECT_EQ(bg(cloud_bullet), "#FFFFFF");
    // The local bullets came after the click binding; the cloud ones before it.
    tk().call({"event", "generate", local_bullet, "<Button-1>"});
    EXPECT_EQ(var(s._upg_ai_var), "local");
    tk().call({"event", "generate", cloud_bullet, "<Button-1>"});
    EXPECT_EQ(var(s._upg_ai_var), "cloud");
    EXPECT_EQ(saved_settings()["ai_consent"], "cloud");
    EXPECT_EQ(bg(s._upg_cloud_panel), "#F8F6F2");
    EXPECT_EQ(bg(local_bullet), "#FFFFFF");
    EXPECT_EQ(bg(s._upg_cleanup_btn->path()), button_bg);
    tk().update();
    EXPECT_EQ(mapped(s._upg_cloud_active_lbl), "1");
    EXPECT_EQ(mapped(s._upg_local_active_lbl), "0");
}

// Local chosen by a click on its radio button (two writes of the variable).
TEST_F(SettingsPageTest, ChoosingLocalListsOnceAndPullsOnlyAMissingRecommendedModel) {
    struct Case {
        const char* name;
        bool runtime;
        std::vector<std::string> installed;
        std::vector<std::string> commands;
    } cases[] = {
        {"recommended model missing", true, {"llama3:8b"}, {"list", "pull\tgemma4:e4b"}},
        {"recommended model installed", true, {"gemma4:e4b"}, {"list"}},
        {"other size of its family only", true, {"gemma4:e2b"}, {"list", "pull\tgemma4:e4b"}},
        {"no runtime", false, {}, {}},
    };
    poll_ms = 60000;  // no re-check between the click and what it shows
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "ollama");
        if (c.runtime) install_runtime();
        set_models(c.installed);
        open(R"({"ai_consent": "cloud"})");
        clear_argv_log();
        show_page(5);
        click(settings()._upg_local_radio, 5, 5);
        tk().call({settings()._upg_local_radio, "invoke"});  // the radio's own write
        wait_pull_done();
        tk().update();
        EXPECT_EQ(argv_log(), c.commands);
        EXPECT_EQ(saved_settings()["ai_consent"], "local");
        EXPECT_EQ(mapped(settings()._upg_local_active_lbl), "1");
        // Writing the same choice again saves it and runs nothing.
        clear_argv_log();
        tk().set_var(settings()._upg_ai_var, "local");
        EXPECT_TRUE(argv_log().empty());
        settings()._upg_refresh_status();
        settle();
        if (!c.runtime) EXPECT_EQ(mapped(settings()._upg_local_active_lbl), "0");
        app.reset();
        settings_page = nullptr;
    }
}

// The Consultation page's row follows a change of the processing choice.
TEST_F(SettingsPageTest, AChangeOfChoiceRebuildsTheConsultationRow) {
    row_server = std::make_unique<omb::fakes::FakeOllama>();
    row_server->set_models({});
    install_runtime();
    set_models({});
    open(R"({"ai_consent": "local"})");
    tk().run_until([] { return false; }, 700);
    EXPECT_TRUE(trans().llm_checkbuttons_.empty());
    row_refreshes = 0;
    tk().call({"event", "generate", settings()._upg_cloud_radio, "<Button-1>"});
    ASSERT_TRUE(tk().run_until([&] { return trans().llm_checkbuttons_.size() == 1; }, 5000));
    EXPECT_EQ(tk().cget(trans().llm_checkbuttons_[0], "-text"), "\U0001F7E3 claude-haiku");
    EXPECT_EQ(row_refreshes, 1);
    tk().call({"event", "generate", settings()._upg_cloud_radio, "<Button-1>"});  // no change: no refresh
    tk().run_until([] { return false; }, 300);
    EXPECT_EQ(row_refreshes, 1);
}

TEST_F(SettingsPageTest, TierClicksApplyATierOnlyOnceItsModelIsThere) {
    struct Case {
        const char* name;
        bool runtime;
        std::vector<std::string> installed;
        const char* tier;
        const char* pull_exit;
        std::string llm_model, engine, tier_info, status;
        bool pulled;
    } cases[] = {
        {"installed exactly", true, {"gemma4:e2b"}, "Small", "0", "gemma4:e2b", "gemma4:e2b", "", "", false},
        {"same family, other size", true, {"gemma4:e2b"}, "Medium", "0", "gemma4:e4b", "gemma4:e4b", "",
         "Medium model ready!", true},
        {"pull fails", true, {}, "Big", "1", "<none>", "<none>", "Download failed. Try again.", "Download failed", true},
        {"no runtime", false, {}, "Big", "0", "<none>", "<none>",
         "Install Ollama from the website, then select the speed again.", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "ollama");
        if (c.runtime) install_runtime();
        set_models(c.installed);
        ::setenv("FAKE_OLLAMA_PULL_EXIT", c.pull_exit, 1);
        opened.clear();
        open(R"({"ai_consent": "local"})");
        clear_argv_log();
        row_refreshes = 0;
        click_tier(c.tier);
        wait_pull_done();
        bool pulled = false;
        for (const auto& l : argv_log()) pulled = pulled || l.rfind("pull\t", 0) == 0;
        EXPECT_EQ(pulled, c.pulled);
        EXPECT_EQ(llm_setting(), c.llm_model);
        EXPECT_EQ(engine_model(), c.engine);
        EXPECT_EQ(tier_info(), c.tier_info);
        if (!c.status.empty()) EXPECT_EQ(status(), c.status);
        EXPECT_EQ(opened, c.runtime ? std::vector<std::string>{}
                                    : std::vector<std::string>{omb::setup::kOllamaDownloadPage});
        // After the refresh: a failure stays on screen, a success goes.
        settle(700);
        if (c.runtime) EXPECT_EQ(mapped(settings()._upg_progress_frame), c.status == "Download failed" ? "1" : "0");
        if (c.status == "Download failed") EXPECT_EQ(status(), "Download failed");
        if (c.llm_model != "<none>") {
            EXPECT_GE(row_refreshes, 1);
            EXPECT_EQ(tk().cget(settings()._upg_tier_status.at(c.llm_model), "-text"), "Active");
        }
        app.reset();
        settings_page = nullptr;
    }
    ::unsetenv("FAKE_OLLAMA_PULL_EXIT");
}

TEST_F(SettingsPageTest, OnePullAtATime) {
    install_runtime();
    set_models({});
    ::setenv("FAKE_OLLAMA_STEP_MS", "300", 1);
    open(R"({"ai_consent": "local"})");
    clear_argv_log();
    click_tier("Medium");
    ASSERT_TRUE(tk().run_until([&] { return tier_info() == "Downloading Medium model..."; }, 5000));
    EXPECT_EQ(tk().cget(settings()._upg_tier_status.at("gemma4:e4b"), "-text"), "Downloading…");
    EXPECT_EQ(mapped(settings()._upg_progress_bar), "1");
    click_tier("Big");
    EXPECT_NE(tier_info().find("already running"), std::string::npos);
    settings()._upg_install_local_ai();
    wait_pull_done();
    int pulls = 0;
    for (const auto& l : argv_log()) pulls += l.rfind("pull\t", 0) == 0;
    EXPECT_EQ(pulls, 1);
    EXPECT_EQ(llm_setting(), "gemma4:e4b");
    ::setenv("FAKE_OLLAMA_STEP_MS", "20", 1);
}

TEST_F(SettingsPageTest, InstallLinkWithoutRuntimeExplainsAndKeepsOnePoll) {
    set_models({});
    open(R"({"ai_consent": "cloud"})");
    EXPECT_EQ(tk().cget(settings()._upg_local_radio, "-state"), "disabled");
    EXPECT_EQ(mapped(settings()._upg_local_missing_lbl), "1");
    EXPECT_EQ(mapped(settings()._upg_local_install_link), "1");
    ASSERT_TRUE(settings()._ollama_poll_id.has_value());
    // Refreshes in a row leave one poll pending.
    const auto first = *settings()._ollama_poll_id;
    const int done = settings().status_polls_scheduled;
    settings()._upg_refresh_status();
    settings()._upg_refresh_status();
    wait_status_checks(done + 2);
    ASSERT_TRUE(settings()._ollama_poll_id.has_value());
    EXPECT_NE(*settings()._ollama_poll_id, first);

    show_page(5);
    click(settings()._upg_local_install_link);
    EXPECT_EQ(status(), "Install Ollama from the website, restart the app, and press Install again.");
    EXPECT_EQ(opened, std::vector<std::string>{omb::setup::kOllamaDownloadPage});
    EXPECT_TRUE(argv_log().empty());

    // The runtime appears: the next poll finds it and polls no more.
    install_runtime();
    ASSERT_TRUE(tk().run_until([&] { return tk().cget(settings()._upg_local_radio, "-state") == "normal"; }, 5000));
    EXPECT_EQ(mapped(settings()._upg_local_install_link), "0");
    EXPECT_TRUE(tk().run_until([&] { return !settings()._ollama_poll_id.has_value(); }, 5000));
}

TEST_F(SettingsPageTest, CleanUpRemovesOnlyOtherFamiliesInListOrder) {
    install_runtime();
    set_models({"llama3:8b", "gemma4:e2b", "mistral", "gemma4:e4b"});
    open(R"({"ai_consent": "local"})");
    ASSERT_EQ(mapped(settings()._upg_cleanup_btn->path()), "1");
    clear_argv_log();
    app->answer_yes = true;
    settings()._upg_cleanup_models();
    ASSERT_FALSE(app->warnings.empty());
    EXPECT_EQ(app->warnings.back(), "ask|Remove 2 unused model(s)?\n\nllama3:8b, mistral\n\nThe active model will be kept.");
    EXPECT_EQ(tier_info(), "Cleaning up...");
    ASSERT_TRUE(tk().run_until([&] { return tier_info().empty(); }, 10000));
    EXPECT_EQ(argv_log(), (std::vector<std::string>{"list", "stop\tllama3:8b", "rm\tllama3:8b", "stop\tmistral",
                                                     "rm\tmistral"}));
    settle(800);
    EXPECT_EQ(row_refreshes >= 1, true);
    EXPECT_EQ(mapped(settings()._upg_cleanup_btn->path()), "0");

    // Nothing left of another family: a notice that goes by itself.
    clear_argv_log();
    settings()._upg_cleanup_models();
    EXPECT_EQ(tier_info(), "No unused models to remove.");
    EXPECT_EQ(argv_log(), std::vector<std::string>{"list"});
    run_timers_due_within(350);
    EXPECT_EQ(tier_info(), "");

    // Answered no: nothing is removed.
    set_models({"gemma4:e4b", "qwen2.5:3b"});
    app->answer_yes = false;
    clear_argv_log();
    settings()._upg_cleanup_models();
    tk().run_until([] { return false; }, 300);
    EXPECT_EQ(argv_log(), std::vector<std::string>{"list"});
}

TEST_F(SettingsPageTest, FailedInstallStaysOnTheStatusLine) {
    install_runtime();
    set_models({});
    ::setenv("FAKE_OLLAMA_PULL_EXIT", "3", 1);
    open(R"({"ai_consent": "local"})");
    settings()._upg_install_local_ai();
    EXPECT_EQ(status(), "Installing gemma4:e4b...");
    wait_pull_done();
    EXPECT_EQ(status(), "Installation failed (code 3)");
    settle(700);
    EXPECT_EQ(mapped(settings()._upg_progress_frame), "1");
    EXPECT_EQ(mapped(settings()._upg_progress_bar), "0");
    EXPECT_EQ(status(), "Installation failed (code 3)");

    ::unsetenv("FAKE_OLLAMA_PULL_EXIT");
    settings()._upg_install_local_ai();
    wait_pull_done();
    EXPECT_EQ(status(), "Model installed");
    settle(700);
    EXPECT_EQ(mapped(settings()._upg_progress_frame), "0");
}

TEST_F(SettingsPageTest, FormatCardSavesAndFollowsTheConsultationMenu) {
    open(R"({"ai_consent": "cloud"})");
    const auto& ids = settings()._upg_fmt_ids;
    ASSERT_GE(ids.size(), 3u);
    tk().call({settings()._upg_fmt_combo, "current", 1});
    tk().call({"event", "generate", settings()._upg_fmt_combo, "<<ComboboxSelected>>"});
    tk().update();
    EXPECT_EQ(saved_settings()["journal_format"], ids[1]);
    EXPECT_EQ(box(settings()._upg_fmt_preview), omb::engine::get_format_example(ids[1]));
    ASSERT_FALSE(engine_formats.empty());
    EXPECT_EQ(engine_formats.back(), ids[1]);
    EXPECT_EQ(var(trans()._trans_fmt_var), omb::engine::get_format_name(ids[1]));

    trans()._switch_format(ids[2]);
    EXPECT_EQ(tk().call({settings()._upg_fmt_combo, "current"}), "2");
    EXPECT_EQ(box(settings()._upg_fmt_preview), omb::engine::get_format_example(ids[2]));
    EXPECT_EQ(saved_settings()["journal_format"], ids[2]);
}

TEST_F(SettingsPageTest, AnUnknownSavedFormatShowsTheFirstNameAndKeepsTheId) {
    open(R"({"ai_consent": "cloud", "journal_format": "no_such_format"})");
    EXPECT_EQ(tk().call({settings()._upg_fmt_combo, "get"}), settings()._upg_fmt_names.at(0));
    EXPECT_EQ(var(settings()._upg_fmt_var), "no_such_format");
    EXPECT_EQ(box(settings()._upg_fmt_preview), omb::engine::get_format_example("no_such_format"));
    EXPECT_EQ(saved_settings()["journal_format"], "no_such_format");
}

TEST_F(SettingsPageTest, HelpOpensTheServiceHelpPageOnlyOnASafeAddress) {
    const fs::path record = home / "xdg-open.args";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".tmp' && mv '"
                                    << record.string() << ".tmp' '" << record.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    real_opener = true;
    struct Case {
        const char* service_url;
        const char* env;
        std::string opened;  // empty: a message box instead
    } cases[] = {
        {"https://ombrix.example/", nullptr, "https://ombrix.example/en/help.html"},
        {"https://ombrix.example", "http://127.0.0.1:8123", "http://127.0.0.1:8123/en/help.html"},
        {"http://ombrix.example", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service_url);
        fs::remove(record);
        if (c.env) ::setenv("OMBRIX_SERVICE_URL", c.env, 1);
        else ::unsetenv("OMBRIX_SERVICE_URL");
        open(std::string(R"({"ai_consent": "cloud", "service_url": ")") + c.service_url + "\"}");
        show_page(5);
        tk().call({settings()._upg_help_btn, "invoke"});
        if (c.opened.empty()) {
            ASSERT_EQ(app->warnings.size(), 1u);
            EXPECT_EQ(app->warnings[0].rfind("Help & guide|", 0), 0u);
            tk().run_until([] { return false; }, 300);
            EXPECT_FALSE(fs::exists(record));
        } else {
            EXPECT_TRUE(app->warnings.empty());
            ASSERT_TRUE(tk().run_until([&] { return fs::exists(record); }, 5000));
            std::ifstream in(record);
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, c.opened);
        }
        app.reset();
        settings_page = nullptr;
    }
    ::unsetenv("OMBRIX_SERVICE_URL");
}

TEST_F(SettingsPageTest, UninstallingTheRuntimeIsOnlyExplained) {
    install_runtime();
    set_models({"gemma4:e4b"});
    open(R"({"ai_consent": "local"})");
    clear_argv_log();
    settings()._upg_remove_ollama();
    settings()._upg_uninstall_ollama();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_NE(infos[0].find("package manager"), std::string::npos);
    tk().run_until([] { return false; }, 200);
    EXPECT_TRUE(argv_log().empty());
    EXPECT_TRUE(fs::exists(bin / "ollama"));
}

TEST_F(SettingsPageTest, RunAppliesTheSavedTierToTheEngine) {
    open(R"({"ai_consent": "local", "llm_model": "mistral"})");
    omb::app::TRANSCRIBE_CONFIG().set("llm_model", "gemma4:e4b");
    app->_apply_saved_llm_model();
    EXPECT_EQ(engine_model(), "mistral");
}

}  // namespace
