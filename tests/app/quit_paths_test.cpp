// The running program: its start-up order, hiding and showing, and every way
// it ends, driven with xdotool on a display of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "healthy_setup.h"
#include "private_display.h"
#include "run_util.h"
#include "test_util.h"

using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Running : ::testing::Test {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path user_file = home / ".local/share/Ombrix/omb_data.json";
    omb::test::PrivateDisplay display;
    // Nothing for the start-up health check to find missing.
    omb::test::HealthySetup healthy{tmp / "machine"};
    std::thread runner;
    omb::test::RunResult result;
    std::atomic<bool> ended{false};
    Clock::time_point ended_at;

    void SetUp() override {
        ASSERT_FALSE(display.name().empty());
        fs::create_directories(prog);
        fs::create_directories(user_file.parent_path());
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (!ended) sh("xdotool key ctrl+q");
            runner.join();
        }
    }
    void seed(const std::string& settings) {
        write_text(user_file, R"({"phrases": [{"id": "bp", "name": "bp", "content": "Blodtryck"}],
                                  "nytt_items": {"_settings": )" + settings + "}}");
    }
    void start() {
        std::vector<std::string> env = {"HOME=" + home.string(), "LANG=C.UTF-8", "DISPLAY=" + display.name()};
        for (auto& e : healthy.env()) env.push_back(e);
        runner = std::thread([this, env] {
            result = omb::test::run_program({(prog / "ombrix").string()}, env);
            ended_at = Clock::now();
            ended = true;
        });
    }
    std::string sh(const std::string& cmd) { return omb::test::sh_on_display(display.name(), cmd); }
    // Waits until the program's window is (or is no longer) shown.
    bool wait_shown(bool shown, int ms = 30000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !ended) {
            if (sh("xdotool search --onlyvisible --name '^Ombrix$'").empty() != shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_ended(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ended;
    }
    void focus_program() {
        const std::string id = sh("xdotool search --onlyvisible --name '^Ombrix$'");
        sh("xdotool windowfocus --sync " + id.substr(0, id.find('\n')));
    }
    std::string log() { return read_text(prog / "ombrix_debug.log"); }
};

// Lines of `text` must contain `wanted` in this order.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& wanted) {
    size_t pos = 0;
    for (const auto& w : wanted) {
        const size_t at = text.find(w, pos);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << w << "\" missing after offset " << pos << " in:\n" << text;
        pos = at + w.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Running, EveryQuitPathEndsTheProgramAtOnceWithStatusZero) {
    for (const std::string how : {"ctrl+q", "close button", "ctrl+alt+q elsewhere"}) {
        SCOPED_TRACE(how);
        seed(R"({"language": "en", "ai_consent": "local", "setup_complete": true})");
        ended = false;
        start();
        ASSERT_TRUE(wait_shown(true)) << result.output;
        Display* other = nullptr;
        Clock::time_point sent;
        if (how == "ctrl+q") {
            focus_program();
            sent = Clock::now();
            sh("xdotool key ctrl+q");
        } else if (how == "close button") {
            sent = Clock::now();
            omb::test::WindowCloser closer(display.name(), "Ombrix");
            ASSERT_TRUE(wait_ended(5000));
        } else {
            // Another program's window has the keyboard focus.
            other = XOpenDisplay(display.name().c_str());
            ASSERT_NE(other, nullptr);
            Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 200, 0, 0, 0);
            XMapWindow(other, w);
            XSync(other, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // map before focus
            XSetInputFocus(other, w, RevertToParent, CurrentTime);
            XSync(other, False);
            sent = Clock::now();
            sh("xdotool key ctrl+alt+q");
        }
        ASSERT_TRUE(wait_ended(5000));
        runner.join();
        if (other) XCloseDisplay(other);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_LT(std::chrono::duration<double>(ended_at - sent).count(), 1.0);
        // The log was flushed before the process ended.
        EXPECT_TRUE(in_order(log(), {"=======", "Escape = göm fönstret", "Avslutar Ombrix."}));
    }
}

TEST_F(Running, StartUpRunsInOrderAndSavesACompletedSetup) {
    seed(R"({"language": "en", "ai_consent": "local", "transcription_language": "sv"})");
    start();
    ASSERT_TRUE(wait_shown(true)) << result.output;
    focus_program();
    sh("xdotool key ctrl+q");
    ASSERT_TRUE(wait_ended(10000));
    runner.join();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string rule(55, '=');
    EXPECT_TRUE(in_order(log(), {
        "Flikar byggda på ",
        "🌍 Transkription: språk=sv",  // the saved language reaches the engine, Swedish too
        "📝 Journalformat: ",
        "\n" + rule + "\n  Ombrix\n  Language: ",
        "\n  Data: " + user_file.string() + "\n  Version: 1.0.97\n\n",
        "Globala kortkommandon: Ctrl+Alt+Q = avsluta Ctrl+Alt+F = visa",
        // Xvfb has the XTest extension, so synthetic input is there; the program links the waits in.
        "  Syntetisk inmatning: OK\n  tc_wait: OK\n  transkription: OK (kb-whisper-small)\n\n"
        "  Escape = göm fönstret / avbryt automation\n" + rule + "\n",
        "Avslutar Ombrix.",
    }));
    EXPECT_EQ(log().find("Första start-guiden"), std::string::npos);
    const auto data = nlohmann::json::parse(read_text(user_file));
    EXPECT_EQ(data["nytt_items"]["_settings"]["setup_complete"], true);
}

TEST_F(Running, LostConsentReopensSetupFromTheFirstStep) {
    seed(R"({"language": "en", "setup_complete": true})");
    start();
    // The wizard opens at its first step with the saved language chosen: the
    // button at its bottom right is "Next →", which saves the language for
    // transcription as well (at step 2 it would finish instead).
    std::string wizard;
    for (int i = 0; i < 600 && wizard.empty() && !ended; ++i) {
        wizard = sh("xdotool search --onlyvisible --name 'First-Run Setup'");
        if (wizard.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(wizard.empty()) << result.output;
    wizard = wizard.substr(0, wizard.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // laid out
    const std::string geometry = sh("xdotool getwindowgeometry --shell " + wizard);
    auto field = [&](const std::string& name) {
        const auto at = geometry.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    ASSERT_GT(field("WIDTH"), 100) << geometry;
    sh("xdotool mousemove --window " + wizard + " " + std::to_string(field("WIDTH") - 31) + " " +
       std::to_string(field("HEIGHT") - 22) + " click 1");
    nlohmann::json settings;
    for (int i = 0; i < 100; ++i) {
        settings = nlohmann::json::parse(read_text(user_file))["nytt_items"]["_settings"];
        if (settings.contains("transcription_language")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(settings.value("transcription_language", ""), "en");
    EXPECT_FALSE(settings.contains("ai_consent"));
    EXPECT_EQ(settings["setup_complete"], false);
    // Closing the wizard ends the program before any page is built.
    {
        omb::test::WindowCloser closer(display.name(), "Ombrix — First-Run Setup");
        ASSERT_TRUE(wait_ended(10000));
    }
    runner.join();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(in_order(log(), {"⚠ ai_consent saknas — kör wizard för AI-val"}));
    EXPECT_EQ(log().find("Flikar byggda"), std::string::npos);
}

TEST_F(Running, EscapeHidesAndTheShowChordBringsTheWindowBack) {
    seed(R"({"language": "en", "ai_consent": "local", "setup_complete": true})");
    start();
    ASSERT_TRUE(wait_shown(true)) << result.output;
    focus_program();
    sh("xdotool key Escape");
    ASSERT_TRUE(wait_shown(false)) << result.output;
    sh("xdotool key ctrl+alt+f");
    ASSERT_TRUE(wait_shown(true)) << result.output;
    sh("xdotool key ctrl+alt+q");
    ASSERT_TRUE(wait_ended(5000));
    runner.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(in_order(log(), {"Fönstret gömt. Ctrl+Alt+F för att visa igen.", "Avslutar Ombrix."}));
}

}  // namespace
