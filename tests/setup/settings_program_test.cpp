// The real program with its Settings page, on a display of its own with a
// private home: the fake `ollama` program on PATH and the fake runtime server
// at OLLAMA_HOST (so no server is started), driven with xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "healthy_setup.h"
#include "private_display.h"
#include "run_util.h"
#include "test_util.h"
#include "tests/fakes/ollama/fake_ollama.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SettingsProgram : ::testing::Test {
    omb::test::TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path bin = tmp / "bin";
    fs::path user_file = home / ".local/share/Ombrix/omb_data.json";
    omb::test::PrivateDisplay display;
    omb::fakes::FakeOllama server;
    std::thread runner;
    std::atomic<bool> ended{false};

    void SetUp() override {
        ASSERT_FALSE(display.name().empty());
        fs::create_directories(prog);
        fs::create_directories(bin);
        fs::create_directories(user_file.parent_path());
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
        fs::create_symlink(FAKE_OLLAMA_CLI, bin / "ollama");
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (!ended) sh("xdotool key ctrl+q");
            runner.join();
        }
    }
    void start(const std::string& settings, const std::vector<std::string>& models) {
        omb::test::write_text(user_file, R"({"phrases": [], "nytt_items": {"_settings": )" + settings + "}}");
        {
            std::ofstream out(tmp / "models");
            for (const auto& m : models) out << m << '\n';
        }
        server.set_models(models);
        std::vector<std::string> env = {"HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin",
                                        "LANG=C.UTF-8", "DISPLAY=" + display.name(),
                                        "OLLAMA_HOST=127.0.0.1:" + std::to_string(server.port()),
                                        "FAKE_OLLAMA_STATE=" + (tmp / "models").string(),
                                        "FAKE_OLLAMA_ARGV_LOG=" + (tmp / "argv.log").string(),
                                        "HF_HUB_CACHE=" + (tmp / "hub").string()};
        omb::test::cached_speech_models(tmp / "hub");  // nothing for the start-up health check to miss
        runner = std::thread([this, env] {
            omb::test::run_program({(prog / "ombrix").string()}, env);
            ended = true;
        });
    }
    std::string sh(const std::string& cmd) { return omb::test::sh_on_display(display.name(), cmd); }
    std::vector<std::string> argv_log() {
        std::vector<std::string> lines;
        std::ifstream in(tmp / "argv.log");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    bool wait_for(const std::function<bool()>& pred, int ms = 30000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !ended) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred();
    }
    std::string window() {
        const std::string id = sh("xdotool search --onlyvisible --name '^Ombrix$'");
        return id.substr(0, id.find('\n'));
    }
};

// At start the page checks the runtime once; reaching it by Tab checks again.
// Neither pulls anything nor writes the data file.
TEST_F(SettingsProgram, TheStatusCheckListsAtStartAndWhenTabReachesTheSettingsPage) {
    start(R"({"language": "sv", "ai_consent": "local", "setup_complete": true})", {"llama3:8b"});
    ASSERT_TRUE(wait_for([&] { return !window().empty(); }));
    // The start-up health check lists once before the page does.
    ASSERT_TRUE(wait_for([&] { return argv_log().size() == 2; }));
    EXPECT_EQ(argv_log(), (std::vector<std::string>{"list", "list"}));
    const std::string before = omb::test::read_text(user_file);
    sh("xdotool windowfocus --sync " + window());
    for (int i = 0; i < 5; ++i) sh("xdotool key Tab");
    ASSERT_TRUE(wait_for([&] { return argv_log().size() == 3; }, 10000));
    EXPECT_EQ(argv_log(), (std::vector<std::string>{"list", "list", "list"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(argv_log().size(), 3u);
    EXPECT_EQ(omb::test::read_text(user_file), before);
    // The runtime answered: no server was started.
    EXPECT_TRUE(server.requests().size() >= 1);
}

}  // namespace
