// The real program's first-run and local-AI wizards on a display of its own,
// with a private home and fake `ollama`, `nvidia-smi` and `xdg-open` on PATH.
// Clicks are real X input (xdotool) at the widgets' places; what a widget
// shows is read back from the running program over Tk's send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "private_display.h"
#include "run_util.h"
#include "free_port.h"
#include "healthy_setup.h"
#include "test_util.h"

using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kWizard = ".omb_first_run";
constexpr const char* kLocalAi = ".omb_local_ai";

using omb::test::free_port;

struct WizardProgram : ::testing::Test {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path bin = tmp / "bin";
    fs::path hub = tmp / "hub";
    fs::path user_file = home / ".local/share/Ombrix/omb_data.json";
    fs::path ollama_argv = tmp / "ollama_argv.log";
    fs::path xdg_log = tmp / "xdg_open.log";
    fs::path smi_log = tmp / "nvidia_smi.log";
    fs::path serve_pids = tmp / "serve.pids";
    std::vector<std::string> extra_env;
    omb::test::PrivateDisplay display;
    std::thread runner;
    omb::test::RunResult result;
    std::atomic<bool> ended{false};

    void SetUp() override {
        ASSERT_FALSE(display.name().empty());
        for (const auto& d : {prog, home, bin, hub}) fs::create_directories(d);
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
        fs::copy_file(FAKE_XDG_OPEN, bin / "xdg-open");
        fs::copy_file(FAKE_NVIDIA_SMI, bin / "nvidia-smi");
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (!ended) {
                omb::test::WindowCloser a(display.name(), "Ombrix — Setup Local AI");
                omb::test::WindowCloser b(display.name(), "Ombrix — First-Run Setup");
                omb::test::WindowCloser c(display.name(), "Ombrix");
                omb::test::WindowCloser d(display.name(), "Ombrix — Setup incomplete");
                wait_for([&] { return ended.load(); }, 10000);
            }
            runner.join();
        }
        // The server the program started keeps running by design; the test ends it.
        std::ifstream pids(serve_pids);
        for (int pid; pids >> pid;)
            if (pid > 0) ::kill(pid, SIGTERM);
    }
    void seed(const std::string& settings) {
        write_text(user_file, R"({"phrases": [], "nytt_items": {"_settings": )" + settings + "}}");
    }
    void start() {
        std::vector<std::string> env = {
            "HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin", "LANG=C.UTF-8",
            "DISPLAY=" + display.name(), "HF_HUB_CACHE=" + hub.string(),
            // Nothing answers there: a speech-model download fails at once.
            "HF_ENDPOINT=http://127.0.0.1:9", "OLLAMA_HOST=127.0.0.1:" + std::to_string(free_port()),
            "FAKE_OLLAMA_STATE=" + (tmp / "models").string(), "FAKE_OLLAMA_ARGV_LOG=" + ollama_argv.string(),
            "FAKE_OLLAMA_SERVE_PID=" + serve_pids.string(), "FAKE_XDG_OPEN_LOG=" + xdg_log.string(),
            "FAKE_NVIDIA_SMI_OUTPUT=Test Card, 8192\n", "FAKE_NVIDIA_SMI_ARGV_LOG=" + smi_log.string()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        runner = std::thread([this, env] {
            result = omb::test::run_program({(prog / "ombrix").string()}, env);
            ended = true;
        });
    }
    static bool wait_for(const std::function<bool()>& cond, int ms = 20000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cond();
    }
    std::string sh(const std::string& cmd) { return omb::test::sh_on_display(display.name(), cmd); }
    // Runs `script` in the program's interpreter; "ERROR: ..." when it fails.
    std::string tcl(const std::string& script) {
        const fs::path file = tmp / "send.tcl", body = tmp / "send_body.tcl";
        write_text(body, script);
        write_text(file, "package require Tk\nwm withdraw .\nset app {}\n"
                         "foreach i [winfo interps] {if {[string match ombrix* $i]} {set app $i}}\n"
                         "set f [open {" + body.string() + "}]\nfconfigure $f -encoding utf-8\n"
                         "set s [read $f]\nclose $f\n"
                         "if {[catch {send -- $app $s} r]} {set r \"ERROR: $r\"}\n"
                         "fconfigure stdout -encoding utf-8\nputs -nonewline $r\nexit\n");
        return sh("tclsh " + file.string());
    }
    bool exists(const std::string& w) { return tcl("winfo exists " + w) == "1"; }
    bool viewable(const std::string& w) { return tcl("winfo viewable " + w) == "1"; }
    std::string text_of(const std::string& w) { return tcl(w + " cget -text"); }
    std::string state_of(const std::string& w) { return tcl(w + " cget -state"); }
    // A real click in the middle of the widget.
    void click(const std::string& w) {
        ASSERT_TRUE(wait_for([&] { return viewable(w); }, 10000)) << w << " is not shown";
        const std::string at = tcl("update idletasks; list [expr {[winfo rootx " + w + "] + [winfo width " + w +
                                   "] / 2}] [expr {[winfo rooty " + w + "] + [winfo height " + w + "] / 2}]");
        sh("xdotool mousemove " + at + " click 1");
    }
    nlohmann::json settings() {
        try {
            return nlohmann::json::parse(read_text(user_file))["nytt_items"]["_settings"];
        } catch (const std::exception&) {
            return nlohmann::json::object();
        }
    }
    std::string log() { return read_text(prog / "ombrix_debug.log"); }
    std::string body(const std::string& rest) { return std::string(kWizard) + ".body" + rest; }
};

TEST_F(WizardProgram, FirstStartLanguageNextHardwareAndClosingAtStepTwo) {
    start();
    ASSERT_TRUE(wait_for([&] { return viewable(kWizard); })) << result.output;
    EXPECT_FALSE(sh("xdotool search --onlyvisible --name 'First-Run Setup'").empty());
    // The window fits the screen with its bottom buttons in reach.
    EXPECT_LE(std::stoi(tcl(std::string("winfo height ") + kWizard)), 780);
    EXPECT_EQ(state_of(body(".buttons.next")), "disabled");
    click(body(".list.canvas.inner.lang_en"));
    ASSERT_TRUE(wait_for([&] { return state_of(body(".buttons.next")) == "normal"; }));
    click(body(".buttons.next"));
    ASSERT_TRUE(wait_for([&] { return settings().contains("language"); }));
    // Both language keys are saved by the one press.
    EXPECT_EQ(settings()["language"], "en");
    EXPECT_EQ(settings()["transcription_language"], "en");

    // Step 2 shows the hardware: the fake card gives the top tier.
    ASSERT_TRUE(wait_for([&] {
        const std::string t = text_of(body(".hw.summary"));
        return !t.empty() && t != "…" && t.rfind("ERROR", 0) != 0;
    }));
    EXPECT_NE(text_of(body(".hw.summary")).find(" GB RAM, "), std::string::npos);
    EXPECT_EQ(text_of(body(".local.note")), "✨ Recommended for your computer");
    EXPECT_EQ(read_text(smi_log), "--query-gpu=name,memory.total\t--format=csv,noheader,nounits\n");
    // The English speech model is not cached: its download starts (and fails offline).
    EXPECT_TRUE(wait_for([&] {
        return log().find("[wizard] Background whisper download started: Systran/faster-whisper-small.en") !=
               std::string::npos;
    }));

    // Closing the wizard here ends the program with only the language saved.
    {
        omb::test::WindowCloser closer(display.name(), "Ombrix — First-Run Setup");
        ASSERT_TRUE(wait_for([&] { return ended.load(); }, 10000));
    }
    runner.join();
    EXPECT_EQ(result.status, 0) << result.output;
    auto s = settings();
    EXPECT_FALSE(s.contains("ai_consent"));
    EXPECT_FALSE(s.contains("setup_complete"));
    EXPECT_FALSE(s.contains("journal_format"));
    EXPECT_EQ(log().find("Flikar byggda"), std::string::npos);
}

TEST_F(WizardProgram, CachedSpeechModelStartsNoDownload) {
    // The English model already lies in the hub cache.
    const fs::path repo = hub / "models--Systran--faster-whisper-small.en";
    fs::create_directories(repo / "snapshots/0123456789abcdef0123456789abcdef01234567");
    fs::create_directories(repo / "refs");
    write_text(repo / "refs/main", "0123456789abcdef0123456789abcdef01234567");
    write_text(repo / "snapshots/0123456789abcdef0123456789abcdef01234567/config.json", "{}");
    seed(R"({"language": "en"})");
    start();
    // A saved language opens step 2; Back shows it selected at step 1.
    ASSERT_TRUE(wait_for([&] { return exists(body(".hw")); })) << result.output;
    click(body(".buttons.back"));
    ASSERT_TRUE(wait_for([&] { return exists(body(".list")); }));
    EXPECT_EQ(tcl("lindex [" + body(".list.canvas.inner.lang_en") + " configure -relief] 4"), "solid");
    click(body(".buttons.next"));
    ASSERT_TRUE(wait_for([&] { return exists(body(".hw")) && settings().contains("transcription_language"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(log().find("Background whisper download started"), std::string::npos) << log();
}

TEST_F(WizardProgram, LocalWithoutRuntimeGetsItInstalledAndPullsAModel) {
    seed(R"({"language": "en"})");
    // The speech model is there, so after setup the health check finds nothing missing.
    omb::test::cached_speech_models(hub);
    extra_env = {"FAKE_OLLAMA_STEP_MS=600"};
    start();
    ASSERT_TRUE(wait_for([&] { return exists(body(".hw")); })) << result.output;
    ASSERT_EQ(tcl("set ::omb_first_run_choice"), "local");
    click(body(".buttons.start"));

    // No runtime: the local-AI wizard takes over, Install not yet usable.
    const std::string f1 = std::string(kLocalAi) + ".step1", f2 = std::string(kLocalAi) + ".step2";
    ASSERT_TRUE(wait_for([&] { return viewable(kLocalAi); })) << result.output;
    EXPECT_EQ(state_of(f2 + ".install"), "disabled");
    click(f1 + ".download");
    ASSERT_TRUE(wait_for([&] { return fs::exists(xdg_log) && !read_text(xdg_log).empty(); }));
    EXPECT_EQ(read_text(xdg_log), "https://ollama.com/download/linux\n");
    EXPECT_EQ(text_of(f1 + ".status"), "⏳ Waiting for installation...");

    // The user installs the runtime: the poll finds it within seconds.
    const auto installed = Clock::now();
    fs::copy_file(FAKE_OLLAMA_CLI, bin / "ollama");
    ASSERT_TRUE(wait_for([&] { return state_of(f2 + ".install") == "normal"; }, 8000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - installed).count(), 5.0);
    EXPECT_EQ(text_of(f1 + ".status"), "✅ Ollama installed!");

    // The top tier is preselected; its pull starts the stopped server first.
    EXPECT_EQ(tcl("set ::omb_local_ai_tier"), "mistral");
    click(f2 + ".install");
    std::vector<std::string> progress;
    ASSERT_TRUE(wait_for([&] {
        const std::string t = text_of(f2 + ".status");
        if (progress.empty() || progress.back() != t) progress.push_back(t);
        return t.find("installed!") != std::string::npos;
    }));
    EXPECT_EQ(text_of(f2 + ".status"), "✅ mistral installed!");
    bool saw_bar = false;
    for (const auto& t : progress) {
        EXPECT_EQ(t.find('\x1b'), std::string::npos) << t;
        EXPECT_EQ(t.find('\r'), std::string::npos) << t;
        saw_bar = saw_bar || t.rfind("⬇ pulling 2bada8a74506:", 0) == 0;
    }
    EXPECT_TRUE(saw_bar) << ::testing::PrintToString(progress);
    EXPECT_EQ(read_text(ollama_argv), "serve\npull\tmistral\n");

    click(std::string(kLocalAi) + ".done");
    // Setup is complete; the pages are built and the main window shows.
    ASSERT_TRUE(wait_for([&] { return log().find("Flikar byggda") != std::string::npos; }, 40000)) << log();
    auto s = settings();
    EXPECT_EQ(s["ai_consent"], "local");
    EXPECT_EQ(s["setup_complete"], true);
    EXPECT_EQ(s["llm_model"], "mistral");
}

TEST_F(WizardProgram, FailedPullCanBeRetriedAndSkipLeavesSetupOpen) {
    seed(R"({"language": "en"})");
    extra_env = {"FAKE_OLLAMA_PULL_EXIT=1"};
    start();
    ASSERT_TRUE(wait_for([&] { return exists(body(".hw")); })) << result.output;
    click(body(".buttons.start"));
    const std::string f1 = std::string(kLocalAi) + ".step1", f2 = std::string(kLocalAi) + ".step2";
    ASSERT_TRUE(wait_for([&] { return viewable(kLocalAi); })) << result.output;
    click(f1 + ".download");
    fs::copy_file(FAKE_OLLAMA_CLI, bin / "ollama");
    ASSERT_TRUE(wait_for([&] { return state_of(f2 + ".install") == "normal"; }, 8000));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        click(f2 + ".install");
        ASSERT_TRUE(wait_for([&] { return text_of(f2 + ".status") == "❌ Installation failed"; }));
        EXPECT_EQ(state_of(f2 + ".install"), "normal");
        EXPECT_EQ(state_of(std::string(kLocalAi) + ".done"), "disabled");
    }
    std::string argv = read_text(ollama_argv);
    EXPECT_EQ(argv, "serve\npull\tmistral\npull\tmistral\n");

    // Skipping goes on with start-up, but setup is not marked complete: the
    // health check that follows finds the missing model.
    click(std::string(kLocalAi) + ".skip");
    ASSERT_TRUE(wait_for([&] { return log().find("[recovery_dialog] Öppnar med issues") != std::string::npos; },
                         40000)) << log();
    EXPECT_NE(log().find("ollama_no_model"), std::string::npos) << log();
    auto s = settings();
    EXPECT_EQ(s["ai_consent"], "local");
    EXPECT_FALSE(s.contains("setup_complete"));
    EXPECT_FALSE(s.contains("llm_model"));
}

}  // namespace
