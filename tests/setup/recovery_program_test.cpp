// The running program on a display of its own, with a private home and cache:
// local processing, no runtime and no speech model bring the recovery dialog
// up before the main window; the fixers run against the fake hub, the fake
// `ollama` and the fake `xdg-open`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fake_hub.h"
#include "private_display.h"
#include "run_util.h"
#include "test_util.h"
#include "tests/fakes/ollama/fake_ollama.h"

namespace {

using omb::test::read_text;
using omb::test::write_text;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// xdotool's pattern matching does not take the title's dash: the tail will do.
constexpr const char* kDialog = "Setup incomplete$";

// Presses the close button of window `id` (WM_DELETE_WINDOW, as a window manager sends it).
void press_close_button(const std::string& display, const std::string& id) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = std::stoul(id);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

struct RecoveryProgram : ::testing::Test {
    omb::test::TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path bin = tmp / "bin";
    fs::path state = tmp / "ollama_models";
    fs::path opened = tmp / "xdg_open.log";
    omb::test::PrivateDisplay display;
    fakes::FakeHub hub;
    omb::fakes::FakeOllama server;  // the runtime's server, already answering
    std::thread runner;
    omb::test::RunResult result;
    std::atomic<bool> ended{false};
    Clock::time_point ended_at;

    void SetUp() override {
        ASSERT_FALSE(display.name().empty());
        fs::create_directories(prog);
        fs::create_directories(bin);
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
        fs::copy_file(FAKE_XDG_OPEN, bin / "xdg-open");
        write_text(home / ".local/share/Ombrix/omb_data.json",
                   R"({"phrases": [], "nytt_items": {"_settings": {"language": "sv", "ai_consent": "local",
                       "setup_complete": true}}})");
        hub.add_repo("KBLab/kb-whisper-small", std::string(40, 'b'),
                     {{"config.json", {R"({"model_type": "whisper"})"}},
                      {"tokenizer.json", {"{}"}},
                      {"vocabulary.json", {"[]"}},
                      {"model.bin", {std::string(200000, 'w'), true}},
                      {"model.safetensors", {std::string(300000, 's'), true}},
                      {"ggml-model.bin", {std::string(1000, 'g'), true}}});
        write_text(state, "");
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (!ended) sh("xdotool key ctrl+q");
            runner.join();
        }
    }
    void start() {
        std::vector<std::string> env = {
            "HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin", "LANG=C.UTF-8",
            "DISPLAY=" + display.name(), "HF_ENDPOINT=" + hub.endpoint(),
            "OLLAMA_HOST=127.0.0.1:" + std::to_string(server.port()), "FAKE_OLLAMA_STATE=" + state.string(),
            "FAKE_XDG_OPEN_LOG=" + opened.string()};
        runner = std::thread([this, env] {
            result = omb::test::run_program({(prog / "ombrix").string()}, env);
            ended_at = Clock::now();
            ended = true;
        });
    }
    std::string sh(const std::string& cmd) { return omb::test::sh_on_display(display.name(), cmd); }
    std::string visible(const std::string& title_regex) {
        std::string id = sh("xdotool search --onlyvisible --name '" + title_regex + "'");
        return id.substr(0, id.find('\n'));
    }
    bool wait_for(const std::function<bool()>& pred, int ms = 30000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !ended) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred();
    }
    std::string log() { return read_text(prog / "ombrix_debug.log"); }
    bool logged(const std::string& text, int ms = 30000) {
        return wait_for([&] { return log().find(text) != std::string::npos; }, ms);
    }
    // Keys to the dialog: Tab moves through its enabled buttons in the order
    // they were made (Continue, Back, then the row's Download and Retry).
    void keys(const std::string& k) {
        const std::string id = visible(kDialog);
        sh("xdotool windowfocus --sync " + id);
        sh("xdotool key --delay 60 " + k);
    }
};

TEST_F(RecoveryProgram, DialogBeforeTheWindowThenDownloadRetryPullAndContinue) {
    start();
    ASSERT_TRUE(wait_for([&] { return !visible(kDialog).empty(); })) << result.output;
    EXPECT_TRUE(visible("^Ombrix$").empty()) << "the main window waits for the dialog";
    EXPECT_TRUE(logged("[recovery_dialog] Öppnar med issues: [ollama_missing, whisper_missing]")) << log();

    // The speech row downloads the runtime's files only.
    ASSERT_TRUE(logged("mark_done(whisper_missing, ok): kb-whisper-small ready")) << log();
    for (const auto& r : hub.requests()) {
        EXPECT_EQ(r.path.find("safetensors"), std::string::npos) << r.path;
        EXPECT_EQ(r.path.find("ggml"), std::string::npos) << r.path;
    }
    EXPECT_TRUE(fs::exists(home / ".cache/huggingface/hub/models--KBLab--kb-whisper-small/refs/main"));

    // Download hands the runtime's page to the browser.
    keys("Tab Tab space");
    ASSERT_TRUE(wait_for([&] { return read_text(opened).find("ollama.com") != std::string::npos; }, 10000))
        << read_text(opened) << log();
    EXPECT_EQ(read_text(opened), "https://ollama.com/download/linux\n");

    // Retry before the runtime is there, then with it on PATH.
    keys("Tab space");
    ASSERT_TRUE(logged("Ollama not found yet — install and retry", 10000)) << log();
    fs::copy_file(FAKE_OLLAMA_CLI, bin / "ollama");
    keys("space");
    ASSERT_TRUE(logged("mark_done(ollama_missing, ok): Ollama detected", 10000)) << log();
    ASSERT_TRUE(logged("mark_done(ollama_no_model, ok): ✅ gemma4:e2b installed")) << log();
    EXPECT_NE(read_text(state).find("gemma4:e2b"), std::string::npos);

    // Every row is done: Continue is the first button Tab reaches.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    keys("Tab space");
    ASSERT_TRUE(wait_for([&] { return !visible("^Ombrix$").empty(); })) << log();
    EXPECT_TRUE(visible(kDialog).empty());
    EXPECT_TRUE(logged("[recovery_dialog] Fortsätt"));
}

TEST_F(RecoveryProgram, ClosingTheDialogQuitsAtOnceWithTimersPending) {
    start();
    ASSERT_TRUE(wait_for([&] { return !visible(kDialog).empty(); })) << result.output;
    // The runtime row's 60-s poll and the speech row's 90-s check are pending.
    ASSERT_TRUE(logged("[recovery_dialog] Öppnar med issues")) << log();
    const auto sent = Clock::now();
    press_close_button(display.name(), visible(kDialog));
    ASSERT_TRUE(wait_for([&] { return ended.load(); }, 5000));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - sent).count(), 1000);
    EXPECT_TRUE(visible("^Ombrix$").empty());
    EXPECT_NE(log().find("[recovery_dialog] Avslutar"), std::string::npos) << log();
}

}  // namespace
