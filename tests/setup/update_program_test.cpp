// The real program against the fake service: a forced upgrade's dialog ends
// the program with status 0, and the start-up clean-up removes our own chunk
// files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "healthy_setup.h"
#include "private_display.h"
#include "run_util.h"
#include "test_util.h"
#include "tests/fakes/service/fake_service.h"

using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Program : ::testing::Test {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path run_dir = tmp / "run";
    fs::path tmp_dir = tmp / "tmp";
    fs::path user_file = home / ".local/share/Ombrix/omb_data.json";
    omb::test::PrivateDisplay display;
    omb::fakes::FakeService svc;
    // Nothing for the start-up health check to miss: this test is about the update check.
    omb::test::HealthySetup healthy{tmp / "healthy"};
    std::thread runner;
    omb::test::RunResult result;
    std::atomic<bool> ended{false};

    void SetUp() override {
        ASSERT_FALSE(display.name().empty());
        fs::create_directories(prog);
        fs::create_directories(run_dir);
        fs::create_directories(tmp_dir);
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
        write_text(user_file, R"({"phrases": [], "nytt_items": {"_settings":
            {"language": "en", "ai_consent": "local", "setup_complete": true}}})");
    }
    void TearDown() override {
        if (runner.joinable()) {
            if (!ended) sh("xdotool key ctrl+q");
            runner.join();
        }
    }
    void start() {
        std::vector<std::string> env = {"HOME=" + home.string(), "LANG=C.UTF-8",
                                        "DISPLAY=" + display.name(), "OMBRIX_SERVICE_URL=" + svc.url(),
                                        "XDG_RUNTIME_DIR=" + run_dir.string(), "TMPDIR=" + tmp_dir.string()};
        for (const std::string& e : healthy.env()) env.push_back(e);
        runner = std::thread([this, env] {
            result = omb::test::run_program({(prog / "ombrix").string()}, env);
            ended = true;
        });
    }
    std::string sh(const std::string& cmd) { return omb::test::sh_on_display(display.name(), cmd); }
    // The visible window of that size, or "".
    std::string window_of_size(const std::string& size) {
        std::string ids = sh("xdotool search --onlyvisible --name '^Ombrix$'");
        for (std::size_t s = 0, e; s < ids.size(); s = e + 1) {
            e = ids.find('\n', s);
            if (e == std::string::npos) e = ids.size();
            std::string id = ids.substr(s, e - s);
            if (!id.empty() && sh("xdotool getwindowgeometry " + id).find("Geometry: " + size) != std::string::npos)
                return id;
        }
        return {};
    }
    bool wait_ended(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended;
    }
    std::string log() { return read_text(prog / "ombrix_debug.log"); }
};

TEST_F(Program, ForcedUpgradeDialogsQuitEndsTheProgramWithStatusZero) {
    svc.set_reply("/version", {200, R"({"version": "2.0.0", "min_version": "2.0.0",
                                       "download_url": "https://dl.example/ombrix"})"});
    svc.set_reply("/models", {200, R"({"cloud_llm": "claude-haiku-4-5"})"});
    write_text(tmp_dir / "omb_chunk_Ab12Cd.wav", std::string(2048, 'x'));
    write_text(tmp_dir / "recording_1.wav", "the user's");
    start();
    std::string dlg;
    const auto until = Clock::now() + std::chrono::seconds(40);
    while (dlg.empty() && Clock::now() < until && !ended) {
        dlg = window_of_size("460x280");
        if (dlg.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(dlg.empty()) << result.output << log();
    // Focus starts on the download button; Tab reaches Quit.
    sh("xdotool windowfocus --sync " + dlg);
    sh("xdotool key --window " + dlg + " Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sh("xdotool key --window " + dlg + " space");
    ASSERT_TRUE(wait_ended(10000)) << log();
    runner.join();
    EXPECT_EQ(result.status, 0) << result.output;
    bool version_asked = false, models_asked = false;
    for (const auto& r : svc.requests()) {
        version_asked |= r.path == "/version" && r.header("X-App-Version") == "1.0.97";
        models_asked |= r.path == "/models" && r.header("User-Agent") == "Ombrix/1.0.97";
    }
    EXPECT_TRUE(version_asked);
    EXPECT_TRUE(models_asked);
    const std::string l = log();
    EXPECT_EQ(l.find("Avslutar Ombrix."), std::string::npos) << "ended by the quit routine, not the dialog";
    EXPECT_NE(l.find("📡 Modellkonfig hämtad från server"), std::string::npos) << l;
    EXPECT_NE(l.find("🗑 Rensade 1 kvarvarande fil(er) (0.0 MB)"), std::string::npos) << l;
    EXPECT_FALSE(fs::exists(tmp_dir / "omb_chunk_Ab12Cd.wav"));
    EXPECT_TRUE(fs::exists(tmp_dir / "recording_1.wav"));
    EXPECT_TRUE(fs::exists(run_dir / "Ombrix/instance.lock"));
}

}  // namespace
