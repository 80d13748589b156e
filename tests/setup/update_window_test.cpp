// The update check in the window, against the fake service: the forced
// dialog, the one banner between the tab bar and the pages, the self-upgrade's
// refusals and failures, and the last updater's result at the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "app/audio_busy.h"
#include "setup/settings_page.h"
#include "setup/update_controller.h"
#include "setup/update_steps.h"
#include "tests/app/app_fixture.h"
#include "tests/fakes/service/fake_service.h"
#include "upgrade_support.h"

namespace {

using namespace omb::setup;
using omb::test::read_text;
using omb::test::write_text;
namespace fs = std::filesystem;

struct UpdateWindow : omb::test::AppTest {
    omb::fakes::FakeService svc;
    std::shared_ptr<UpdateController> ctl;
    std::vector<std::string> opened;
    std::string card_status, card_button = "-";

    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        ctl = std::make_shared<UpdateController>(*app, svc.url());
        ctl->open_url = [this](const std::string& u) { opened.push_back(u); };
        ctl->result_file = home / "state/Ombrix/omb_update_result.json";
        ctl->upgrade_options.program_dir = home / "prog";
        fs::create_directories(home / "prog");
        omb::app::busy_with_audio_hook() = nullptr;
    }
    void TearDown() override {
        omb::app::busy_with_audio_hook() = nullptr;
        ctl.reset();
        AppTest::TearDown();
    }
    VersionCardView card() {
        VersionCardView v;
        v.set_status = [this](const std::string& s) { card_status = s; };
        v.show_upgrade_button = [this](const std::string& t) { card_button = t; };
        v.hide_upgrade_button = [this] { card_button = ""; };
        return v;
    }
    std::string container() { return tk().call({"winfo", "parent", app->window().notebook}); }
    // The update banners among the container's packed children.
    int banners() {
        int n = 0;
        for (const std::string& w : slaves()) {
            std::string bg;
            if (tk().try_call({w, "cget", "-bg"}, &bg) && bg == "#FFF3CD") ++n;
        }
        return n;
    }
    std::vector<std::string> slaves() {
        std::string list = tk().call({"pack", "slaves", container()});
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t sp = list.find(' ', start);
            out.push_back(list.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
            if (sp == std::string::npos) break;
            start = sp + 1;
        }
        return out;
    }
    bool wait(const std::function<bool()>& pred, int ms = 10000) { return tk().run_until(pred, ms); }
    // The child of `w` showing `text`, or "".
    std::string child_with_text(const std::string& w, const std::string& text) {
        std::string kids = tk().call({"winfo", "children", w});
        for (std::size_t s = 0, e; s < kids.size(); s = e + 1) {
            e = kids.find(' ', s);
            if (e == std::string::npos) e = kids.size();
            std::string k = kids.substr(s, e - s), t;
            if (tk().try_call({k, "cget", "-text"}, &t) && t == text) return k;
        }
        return {};
    }
    void click(const std::string& w) {
        tk().call({"event", "generate", w, "<Button-1>"});
        omb::test::run_timers_due_within(tk(), 50);
    }
    std::vector<std::string> labels_of(const std::string& w) {
        std::vector<std::string> out;
        std::string kids = tk().call({"winfo", "children", w});
        std::size_t start = 0;
        while (start < kids.size()) {
            std::size_t sp = kids.find(' ', start);
            std::string k = kids.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
            std::string text;
            if (tk().try_call({k, "cget", "-text"}, &text)) out.push_back(text);
            if (sp == std::string::npos) break;
            start = sp + 1;
        }
        return out;
    }
};

constexpr const char* kNewer = R"({"version": "1.0.99", "download_url": "https://dl.example/ombrix",
                                   "changelog_sv": "Snabbare", "changelog_en": "Faster"})";

TEST_F(UpdateWindow, ForcedReplyOpensTheDialogAndOneBanner) {
    svc.set_reply("/version", {200, R"({"version": "1.0.99", "min_version": "1.0.98",
                                       "download_url": "https://dl.example/ombrix"})"});
    show();
    std::map<std::string, std::string> seen;
    bool quit_done = false;
    // The dialog waits in its own loop; these steps run inside it.
    std::function<void()> step = [&] {
        const std::string dlg = ".omb_forced_upgrade";
        if (!tk().exists(dlg) || banners() == 0 || tk().call({"winfo", "ismapped", dlg}) != "1") {
            tk().after(50, step);
            return;
        }
        tk().update();
        seen["size"] = tk().call({"winfo", "width", dlg}) + "x" + tk().call({"winfo", "height", dlg});
        seen["title"] = tk().call({"wm", "title", dlg});
        seen["resizable"] = tk().call({"wm", "resizable", dlg});
        seen["texts"] = "";
        for (const auto& t : labels_of(dlg)) seen["texts"] += t + "|";
        // The close button does nothing.
        tk().eval("eval [wm protocol .omb_forced_upgrade WM_DELETE_WINDOW]");
        seen["after_close"] = tk().exists(dlg) ? "open" : "closed";
        // Download opens the page and keeps the dialog.
        std::string kids = tk().call({"winfo", "children", dlg});
        std::vector<std::string> buttons;
        for (std::size_t s = 0, e; s < kids.size(); s = e + 1) {
            e = kids.find(' ', s);
            if (e == std::string::npos) e = kids.size();
            std::string k = kids.substr(s, e - s);
            if (tk().call({"winfo", "class", k}) == "Button") buttons.push_back(k);
        }
        seen["buttons"] = std::to_string(buttons.size());
        if (buttons.size() == 2) {
            tk().call({buttons[0], "invoke"});
            seen["after_download"] = tk().exists(dlg) ? "open" : "closed";
            quit_done = true;
            tk().call({buttons[1], "invoke"});
        }
    };
    tk().after(50, step);
    ctl->_check_version_async();  // alone: it shows the banner as well as the dialog
    ASSERT_TRUE(wait([&] { return !tk().exists("."); }, 15000));
    EXPECT_TRUE(quit_done);
    EXPECT_EQ(seen["size"], "460x280");
    EXPECT_EQ(seen["title"], "Ombrix");
    EXPECT_EQ(seen["resizable"], "0 0");
    EXPECT_EQ(seen["after_close"], "open");
    EXPECT_EQ(seen["after_download"], "open");
    EXPECT_NE(seen["texts"].find("Update required"), std::string::npos) << seen["texts"];
    EXPECT_NE(seen["texts"].find("Current version: 1.0.97  →  Minimum: 1.0.98"), std::string::npos) << seen["texts"];
    EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/ombrix"});
    for (const auto& r : svc.requests()) {
        EXPECT_EQ(r.header("User-Agent"), "Ombrix/1.0.97");
        EXPECT_EQ(r.header("X-App-Version"), "1.0.97");
    }
}

TEST_F(UpdateWindow, OneBannerBetweenTabBarAndPagesWhicheverCheckEndsFirst) {
    svc.set_reply("/version", {200, kNewer});
    show();
    for (bool startup_first : {true, false}) {
        SCOPED_TRACE(startup_first);
        ctl->_dismiss_update_banner();
        card_status.clear();
        const auto asked = svc.requests().size();
        if (startup_first) {
            ctl->_check_version_async();
            ASSERT_TRUE(wait([&] { return banners() == 1; }));
            ctl->_check_now(card());
        } else {
            ctl->_check_now(card());
            ASSERT_TRUE(wait([&] { return banners() == 1; }));
            ctl->_check_version_async();
        }
        ASSERT_TRUE(wait([&] { return svc.requests().size() == asked + 2 && card_status.rfind("Current", 0) == 0; }));
        omb::test::run_timers_due_within(tk(), 300);
        tk().update();
        EXPECT_EQ(banners(), 1);
        auto order = slaves();
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0], app->window()._tab_bar);
        EXPECT_EQ(tk().cget(order[1], "-bg"), "#FFF3CD");
        EXPECT_EQ(order[2], app->window().notebook);
        EXPECT_EQ(tk().call({"winfo", "height", order[1]}), "36");
        EXPECT_EQ(card_button, "Upgrade to version 1.0.99");
        EXPECT_EQ(card_status, "Current version: 1.0.97");
    }
}

TEST_F(UpdateWindow, ChangelogChoiceAndClosingTheBanner) {
    struct Case {
        const char* reply;
        const char* note;  // "" none
    };
    const Case cases[] = {
        {R"({"version": "1.0.99", "changelog_sv": "Snabbare", "changelog_en": "Faster"})", "— Snabbare"},
        {R"({"version": "1.0.99", "changelog_sv": "", "changelog_en": "Faster"})", ""},
        {R"({"version": "1.0.99", "changelog_en": "Faster"})", "— Faster"},
        {R"({"version": "1.0.99", "changelog_sv": 3, "changelog_en": "Faster"})", ""},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        svc.set_reply("/version", {200, c.reply});
        ctl->_check_version_async();
        ASSERT_TRUE(wait([&] { return !ctl->_update_banner().empty(); }));
        auto texts = labels_of(ctl->_update_banner());
        EXPECT_EQ(texts.front(), "⬆ New version 1.0.99 available");
        bool has_note = false;
        for (const auto& t : texts) has_note |= t.rfind("— ", 0) == 0;
        if (*c.note) EXPECT_NE(std::find(texts.begin(), texts.end(), c.note), texts.end());
        else EXPECT_FALSE(has_note);
        // The close mark removes it and clears the reference.
        const std::string mark = child_with_text(ctl->_update_banner(), "✕");
        ASSERT_FALSE(mark.empty());
        EXPECT_EQ(tk().cget(mark, "-cursor"), "hand2");
        click(mark);
        EXPECT_TRUE(ctl->_update_banner().empty());
        EXPECT_EQ(banners(), 0);
    }
}

TEST_F(UpdateWindow, NotNewerClearsTheInfoAndOfflineCardSaysSo) {
    svc.set_reply("/version", {200, kNewer});
    show();
    ctl->_check_version_async();
    ASSERT_TRUE(wait([&] { return ctl->_update_info().has_value(); }));
    svc.set_reply("/version", {200, R"({"version": "1.0.97"})"});
    ctl->_check_version_async();
    ASSERT_TRUE(wait([&] { return !ctl->_update_info().has_value(); }));
    ctl->_check_now(card());
    ASSERT_TRUE(wait([&] { return card_status.rfind("You have", 0) == 0; }));
    EXPECT_EQ(card_status, "You have the latest version (1.0.97)");
    EXPECT_EQ(card_button, "");
    svc.set_reply("/version", {503, "{}"});
    ctl->_check_now(card());
    ASSERT_TRUE(wait([&] { return card_status.rfind("Could not", 0) == 0; }));
    EXPECT_EQ(card_status, "Could not connect — version 1.0.97");
    auto nothing = std::make_shared<UpdateController>(*app, "");
    nothing->_check_now(card());
    EXPECT_EQ(card_status, "Could not connect — version 1.0.97");
}

TEST_F(UpdateWindow, RefusedUpgradesSayWhyAndKeepTheProgram) {
    show();
    const std::string zip_bytes = "not even a zip";
    svc.set_reply("/update.zip", {200, zip_bytes, "application/zip"});
    auto offer = [&](const std::string& extra) {
        svc.set_reply("/version", {200, R"({"version": "1.0.99", "download_url": "https://dl.example/page",
                                          "upgrade_url": ")" + svc.url() + "/update.zip\"" + extra + "}"});
        ctl->_check_version_async();
        ASSERT_TRUE(wait([&] { return !ctl->_update_banner().empty(); }));
    };
    // Declining keeps the banner.
    offer(R"(, "sha256": ")" + omb::test::sha256_hex(zip_bytes) + "\"");
    app->answer_yes = false;
    const std::string link = child_with_text(ctl->_update_banner(), "Upgrade now");
    ASSERT_FALSE(link.empty());
    click(link);
    ASSERT_EQ(app->warnings.size(), 1u);
    EXPECT_EQ(app->warnings[0].rfind("ask|Upgrade to version 1.0.99?", 0), 0u) << app->warnings[0];
    EXPECT_FALSE(ctl->_update_banner().empty());
    EXPECT_FALSE(ctl->upgrade_running());
    // Busy with a recording: refused before anything is asked.
    omb::app::busy_with_audio_hook() = [] { return true; };
    app->warnings.clear();
    ctl->_start_upgrade();
    ASSERT_EQ(app->warnings.size(), 1u);
    EXPECT_NE(app->warnings[0].find("recording"), std::string::npos);
    omb::app::busy_with_audio_hook() = nullptr;
    // No digest: the error box explains and the download page opens.
    ctl->_dismiss_update_banner();
    offer("");
    ctl->_start_upgrade();
    ASSERT_EQ(app->errors.size(), 1u);
    EXPECT_NE(app->errors[0].find("checksum"), std::string::npos) << app->errors[0];
    EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/page"});
    // A broken archive: the download runs, the progress banner goes, the error box tells, the window stays.
    ctl->_dismiss_update_banner();
    offer(R"(, "sha256": ")" + omb::test::sha256_hex(zip_bytes) + "\"");
    app->answer_yes = true;
    app->errors.clear();
    ctl->_start_upgrade();
    EXPECT_TRUE(ctl->upgrade_running());
    EXPECT_TRUE(ctl->_update_banner().empty());
    ASSERT_FALSE(ctl->_upg_progress_banner().empty());
    EXPECT_EQ(tk().cget(ctl->_upg_progress_banner(), "-bg"), "#D1ECF1");
    app->warnings.clear();
    ctl->_start_upgrade();  // one at a time
    ASSERT_TRUE(wait([&] { return !app->errors.empty(); }));
    EXPECT_NE(app->errors[0].find("Upgrade failed|Could not upgrade: the archive was refused"), std::string::npos)
        << app->errors[0];
    EXPECT_TRUE(ctl->_upg_progress_banner().empty());
    EXPECT_FALSE(ctl->upgrade_running());
    EXPECT_TRUE(tk().exists("."));
    EXPECT_TRUE(fs::is_empty(home / "prog"));
}

TEST_F(UpdateWindow, ASuccessfulUpgradeClosesTheWindowAndTheUpdaterRestarts) {
    const fs::path prog = home / "prog";
    write_text(prog / "ombrix", "#!/bin/sh\necho old\n");
    write_text(prog / "omb_data.json", "{\"phrases\": [1]}");
    const fs::path marker = home / "restarted";
    ::setenv("OMB_TEST_MARKER", marker.c_str(), 1);
    const fs::path zip = home / "made.zip";
    omb::test::make_zip(zip, {{"ombrix", "#!/bin/sh\necho yes > \"$OMB_TEST_MARKER\"\n"}, {"omb_data.json", "{}"}});
    const std::string bytes = read_text(zip);
    svc.set_reply("/update.zip", {200, bytes, "application/zip"});
    svc.set_reply("/version", {200, R"({"version": "1.0.99", "upgrade_url": ")" + svc.url() +
                                        R"(/update.zip", "sha256": ")" + omb::test::sha256_hex(bytes) + "\"}"});
    pid_t old = ::fork();
    if (old == 0) {
        ::pause();
        ::_exit(0);
    }
    ctl->own_pid = [old] { return old; };
    ctl->upgrade_options.temp_root = home.path();
    show();
    ctl->_check_version_async();
    ASSERT_TRUE(wait([&] { return !ctl->_update_banner().empty(); }));
    ctl->_start_upgrade();
    ASSERT_TRUE(wait([&] { return !tk().exists("."); }, 20000)) << "the window was not closed";
    ::kill(old, SIGKILL);
    ::waitpid(old, nullptr, 0);
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(marker), "yes\n");
    EXPECT_EQ(read_text(prog / "omb_data.json"), "{\"phrases\": [1]}");
    auto r = take_update_result(ctl->result_file);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->reason;
}

TEST_F(UpdateWindow, TheLastUpdatersFailureIsShownAtTheNextStart) {
    write_text(ctl->result_file, R"({"ok": false, "reason": "cannot copy a new file"})");
    ctl->when_window_shown([this] { ctl->report_last_update(); });
    omb::test::run_timers_due_within(tk(), 300);
    EXPECT_TRUE(app->errors.empty());  // not over the hidden window
    show();
    ASSERT_TRUE(wait([&] { return !app->errors.empty(); }));
    EXPECT_NE(app->errors[0].find("Upgrade failed|Could not upgrade: cannot copy a new file"), std::string::npos)
        << app->errors[0];
    EXPECT_FALSE(fs::exists(ctl->result_file));
}

TEST_F(UpdateWindow, TheSettingsCardShowsTheCheckAndItsButton) {
    svc.set_reply("/version", {200, kNewer});
    show();
    omb::setup::SettingsPage page(*app);
    connect_version_card(*app, page, ctl);
    VersionCard card;
    card.status_var = "::omb_test_ver_status";
    card.button_row = tk().widget("frame", ".", {});
    card.upgrade_btn = tk().widget("button", card.button_row, {"-text", "?"});
    ASSERT_TRUE(page.version_check);
    page.version_check(card);
    EXPECT_EQ(tk().get_var(card.status_var), "Checking for updates...");
    ASSERT_TRUE(wait([&] { return tk().get_var(card.status_var) == "Current version: 1.0.97"; }));
    EXPECT_EQ(tk().cget(card.upgrade_btn, "-text"), "Upgrade to version 1.0.99");
    EXPECT_EQ(tk().call({"winfo", "manager", card.upgrade_btn}), "pack");
    EXPECT_EQ(banners(), 1);
    // The button runs the upgrade: this reply has no checksum, so it explains and opens the download page.
    ASSERT_TRUE(page.start_upgrade);
    page.start_upgrade();
    ASSERT_EQ(app->errors.size(), 1u);
    EXPECT_NE(app->errors[0].find("checksum"), std::string::npos);
    EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/ombrix"});
    // Offline: the card says so and the button goes.
    svc.set_reply("/version", {500, "{}"});
    page.version_check(card);
    ASSERT_TRUE(wait([&] { return tk().get_var(card.status_var) == "Could not connect — version 1.0.97"; }));
    EXPECT_EQ(tk().call({"winfo", "manager", card.upgrade_btn}), "");
}

}  // namespace
