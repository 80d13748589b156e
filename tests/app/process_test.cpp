// Starts the real program with a temporary program folder and home.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "healthy_setup.h"
#include "private_display.h"
#include "run_util.h"
#include "test_util.h"

using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;

namespace {

constexpr const char* kWizardTitle = "Ombrix — First-Run Setup";

struct Program : ::testing::Test {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path home = tmp / "home";
    fs::path user_file = home / ".local/share/Ombrix/omb_data.json";
    std::vector<std::string> env;
    // The program opens its window on a display of its own.
    omb::test::PrivateDisplay display;
    // Nothing for the start-up health check to find missing.
    omb::test::HealthySetup healthy{tmp / "machine"};

    void SetUp() override {
        fs::create_directories(prog);
        fs::create_directories(home);
        fs::copy_file(OMB_PROGRAM, prog / "ombrix");
        fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / "omb_data_default.json", prog / "omb_data_default.json");
        env = {"HOME=" + home.string(), "LANG=C.UTF-8", "DISPLAY=" + display.name()};
        for (auto& e : healthy.env()) env.push_back(e);
    }
    // Runs the program; once a window titled `title` shows, its close button
    // is pressed. A first start shows the setup wizard, whose closing ends the program.
    omb::test::RunResult start(const std::string& title = "Ombrix") {
        omb::test::WindowCloser closer(display.name(), title);
        auto r = omb::test::run_program({(prog / "ombrix").string()}, env);
        closed_a_window = closer.closed_one();
        return r;
    }
    bool closed_a_window = false;

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            out.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return out;
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(Program, FirstStartSeedsTheDataFileAndWritesTheDebugLog) {
    auto r = start(kWizardTitle);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(closed_a_window);
    ASSERT_TRUE(fs::exists(user_file));
    EXPECT_EQ(read_text(user_file), read_text(prog / "omb_data_default.json"));

    auto console = lines(r.output);
    std::vector<std::string> expect_start = {
        "Skapade ny datfil från mall: " + user_file.string(),
        "Data: " + user_file.string(),
        "  🌍 Internationellt läge (sv)",
        "[debug] Loggfil: " + (prog / "ombrix_debug.log").string(),
    };
    ASSERT_GE(console.size(), expect_start.size()) << r.output;
    EXPECT_EQ(std::vector<std::string>(console.begin(), console.begin() + 4), expect_start);
    EXPECT_EQ(std::count_if(console.begin(), console.end(),
                            [](const std::string& l) { return l.rfind("Data: ", 0) == 0; }),
              1);

    auto log = lines(read_text(prog / "ombrix_debug.log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        log[0], std::regex("=== Ombrix debug-logg startar \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} ===")))
        << log[0];
    EXPECT_EQ(log[1], "[debug] Loggfil: " + (prog / "ombrix_debug.log").string());
    for (const auto& l : log) EXPECT_EQ(l.rfind("Data: ", 0), std::string::npos) << "start-up lines are console only";
    EXPECT_EQ(mode_of(prog / "ombrix_debug.log"), 0600u);
}

TEST_F(Program, OlderDataFileIsMovedToTheUserFolder) {
    write_text(prog / "omb_data.json", R"({"phrases": [{"id": "mine", "name": "mine", "content": "kept"}],
                                          "nytt_items": {"_settings": {"language": "de", "ai_consent": "cloud",
                                                                       "setup_complete": true}}})");
    std::string old = read_text(prog / "omb_data.json");
    auto r = start();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text(user_file), old);
    EXPECT_FALSE(fs::exists(prog / "omb_data.json"));
    EXPECT_EQ(read_text(prog / "omb_data.json.migrated"), old);
    EXPECT_NE(r.output.find("Migrerade användardata: " + (prog / "omb_data.json").string() + " → " +
                            user_file.string()),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("  🌍 Internationellt läge (de)"), std::string::npos) << r.output;

    // The next start uses the moved file and moves nothing.
    auto again = start();
    EXPECT_EQ(again.output.find("Migrerade"), std::string::npos);
    EXPECT_EQ(read_text(user_file), old);
}

TEST_F(Program, ConstructionFailureWritesTheCrashLog) {
    // The per-user data folder cannot exist: its parent is a regular file.
    write_text(tmp / "plainfile", "x");
    env.push_back("XDG_DATA_HOME=" + (tmp / "plainfile").string());
    fs::path data_file = tmp / "plainfile/Ombrix/omb_data.json";
    auto r = start();
    EXPECT_EQ(r.status, 1) << r.output;

    fs::path crash = prog / "omb_crash.log";
    ASSERT_TRUE(fs::exists(crash)) << r.output;
    auto c = lines(read_text(crash));
    ASSERT_GE(c.size(), 5u);
    EXPECT_TRUE(std::regex_match(c[0], std::regex("OMB krasch \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << c[0];
    EXPECT_TRUE(std::regex_match(c[1], std::regex("[^:]+: .+"))) << c[1];
    EXPECT_EQ(c[2], "DATA_FILE: " + data_file.string());
    EXPECT_EQ(c[3], "");
    EXPECT_NE(c[4].find(data_file.string()), std::string::npos) << c[4];
    EXPECT_EQ(mode_of(crash), 0600u);

    std::string banner = "\n" + std::string(50, '=') + "\nKRASCH — se omb_crash.log för detaljer\n" +
                         std::string(50, '=') + "\n";
    EXPECT_NE(r.output.find(banner), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nSparad: " + crash.string() + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Tryck Enter"), std::string::npos) << "no console: no wait";
    EXPECT_TRUE(closed_a_window) << "with a display and no console the crash is shown in a box";
    std::string log = read_text(prog / "ombrix_debug.log");
    EXPECT_NE(log.find(banner), std::string::npos) << "the crash reaches the debug log";
    EXPECT_NE(log.find(c[4]), std::string::npos);
}

TEST_F(Program, ConfiguredDataFolderIsUsedAndNotSeeded) {
    fs::create_directories(tmp / "shared");
    write_text(prog / "omb_config.json", R"({"data_path": ")" + (tmp / "shared").string() + R"("})");
    auto r = start(kWizardTitle);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(closed_a_window);
    EXPECT_NE(r.output.find("Data: " + (tmp / "shared/omb_data.json").string() + "\n"), std::string::npos);
    EXPECT_EQ(r.output.find("Skapade ny datfil"), std::string::npos);
    // The data store created it with the built-in default.
    EXPECT_NE(read_text(tmp / "shared/omb_data.json").find("Exempelfras"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / ".local/share/Ombrix"));
}

}  // namespace
