#include <gtest/gtest.h>

#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/debug_log.h"
#include "app/startup.h"
#include "test_util.h"

using omb::app::resolve_data_file;
using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;

namespace {

// A program folder and a per-user data folder; `setup` fills them, then the
// data file is resolved.
struct Layout {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path user = tmp / "home/.local/share/Ombrix";
    bool user_dir_asked = false;
    std::ostringstream out;
    Layout() { fs::create_directories(prog); }
    fs::path resolve(fs::path user_dir = {}) {
        if (user_dir.empty()) user_dir = user;
        return resolve_data_file(prog, [&, user_dir] {
            user_dir_asked = true;
            std::error_code ec;
            fs::create_directories(user_dir, ec);
            return user_dir;
        }, out);
    }
};

TEST(DataFileResolution, DefaultLocationTable) {
    struct Case {
        const char* name;
        bool old_file, template_file, user_file;
        const char* expect_content;  // of the chosen file; nullptr: it does not exist yet
        bool migrated;
    } cases[] = {
        {"first start, nothing anywhere", false, false, false, nullptr, false},
        {"first start with the template", false, true, false, "TEMPLATE", false},
        {"older file in the program folder", true, true, false, "OLD", true},
        {"user file already there", true, true, true, "USER", false},
        {"user file, template ignored", false, true, true, "USER", false},
    };
    for (const auto& c : cases) {
        Layout l;
        if (c.old_file) write_text(l.prog / "omb_data.json", "OLD");
        if (c.template_file) write_text(l.prog / "omb_data_default.json", "TEMPLATE");
        if (c.user_file) write_text(l.user / "omb_data.json", "USER");
        fs::path got = l.resolve();
        EXPECT_EQ(got, l.user / "omb_data.json") << c.name;
        if (c.expect_content)
            EXPECT_EQ(read_text(got), c.expect_content) << c.name;
        else
            EXPECT_FALSE(fs::exists(got)) << c.name;
        EXPECT_EQ(fs::exists(l.prog / "omb_data.json.migrated"), c.migrated) << c.name;
        EXPECT_EQ(fs::exists(l.prog / "omb_data.json"), c.old_file && !c.migrated) << c.name;
        std::string expect_out;
        if (c.migrated)
            expect_out = "Migrerade användardata: " + (l.prog / "omb_data.json").string() + " → " +
                         got.string() + "\n";
        else if (c.template_file && !c.user_file)
            expect_out = "Skapade ny datfil från mall: " + got.string() + "\n";
        EXPECT_EQ(l.out.str(), expect_out) << c.name;
    }
}

TEST(DataFileResolution, MigratedCopyKeepsTheModificationTime) {
    Layout l;
    write_text(l.prog / "omb_data.json", "OLD");
    struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (l.prog / "omb_data.json").c_str(), times, 0);
    fs::path got = l.resolve();
    EXPECT_EQ(fs::last_write_time(got), fs::last_write_time(l.prog / "omb_data.json.migrated"));
}

TEST(DataFileResolution, ConfigFileTable) {
    struct Case {
        const char* name;
        std::string config;              // content of omb_config.json
        const char* expect;              // relative to tmp; "USER" for the default location
        const char* warning;             // start of the printed warning, or ""
    } cases[] = {
        {"folder", R"({"data_path": "@/datadir"})", "datadir/omb_data.json", ""},
        {"file", R"({"data_path": "@/datadir/mine.json"})", "datadir/mine.json", ""},
        {"relative folder", R"({"data_path": "rel"})", "prog/rel/omb_data.json", ""},
        {"empty", R"({"data_path": ""})", "USER", ""},
        {"absent", R"({"other": 1})", "USER", ""},
        {"missing folder", R"({"data_path": "@/nowhere"})", "USER", "Varning: data_path '"},
        {"top-level list", R"(["x"])", "USER", "Varning: Kunde inte läsa "},
        {"broken JSON", R"({"data_path": )", "USER", "Varning: Kunde inte läsa "},
        {"not a text", R"({"data_path": 3})", "USER", "Varning: Kunde inte läsa "},
    };
    for (const auto& c : cases) {
        Layout l;
        fs::create_directories(l.tmp / "datadir");
        fs::create_directories(l.prog / "rel");
        write_text(l.tmp / "datadir/mine.json", "{}");
        write_text(l.prog / "omb_data_default.json", "TEMPLATE");
        std::string cfg = c.config;
        if (auto at = cfg.find('@'); at != std::string::npos) cfg.replace(at, 1, l.tmp.path().string());
        write_text(l.prog / "omb_config.json", cfg);

        fs::path got = l.resolve();
        bool user = std::string(c.expect) == "USER";
        EXPECT_EQ(got, user ? l.user / "omb_data.json" : l.tmp / c.expect) << c.name;
        EXPECT_EQ(l.user_dir_asked, user) << c.name << ": the user folder is made only when used";
        std::string printed = l.out.str();
        if (*c.warning) {
            EXPECT_EQ(printed.rfind(c.warning, 0), 0u) << c.name << ": " << printed;
        } else if (!user) {
            EXPECT_EQ(printed, "") << c.name;
            if (std::string(c.name) != "file") {
                EXPECT_FALSE(fs::exists(got)) << c.name << ": a configured folder is never seeded";
            }
        }
    }
}

TEST(DataFileResolution, WarningTextsNameThePathAndTheFile) {
    Layout l;
    write_text(l.prog / "omb_config.json", R"({"data_path": "/no/such/dir"})");
    l.resolve();
    EXPECT_EQ(l.out.str(), "Varning: data_path '/no/such/dir' hittades inte.\n");

    Layout m;
    write_text(m.prog / "omb_config.json", "[1]");
    m.resolve();
    EXPECT_EQ(m.out.str().rfind("Varning: Kunde inte läsa " + (m.prog / "omb_config.json").string() + ": ", 0),
              0u);
}

TEST(DataFileResolution, FailedMigrationUsesTheOldFileInPlace) {
    Layout l;
    write_text(l.prog / "omb_data.json", "OLD");
    write_text(l.tmp / "plainfile", "x");
    fs::path got = l.resolve(l.tmp / "plainfile/Ombrix");  // the user folder cannot exist
    EXPECT_EQ(got, l.prog / "omb_data.json");
    EXPECT_EQ(read_text(got), "OLD");
    EXPECT_FALSE(fs::exists(l.prog / "omb_data.json.migrated"));
    EXPECT_EQ(l.out.str().rfind("Varning: Kunde inte migrera data: ", 0), 0u) << l.out.str();
}

TEST(DataFileResolution, MigratedCopyIsUsedEvenWhenTheOldFileCannotBeRenamed) {
    Layout l;
    write_text(l.prog / "omb_data.json", "OLD");
    fs::create_directories(l.prog / "omb_data.json.migrated/blocker");  // rename onto it fails
    fs::path got = l.resolve();
    EXPECT_EQ(got, l.user / "omb_data.json");
    EXPECT_EQ(read_text(got), "OLD");
    EXPECT_TRUE(fs::exists(l.prog / "omb_data.json"));
    std::string printed = l.out.str();
    EXPECT_NE(printed.find("Migrerade användardata: "), std::string::npos);
    EXPECT_NE(printed.find("Varning: Kunde inte byta namn på " + (l.prog / "omb_data.json").string()),
              std::string::npos)
        << printed;
}

TEST(DataFileResolution, FailedTemplateCopyWarns) {
    Layout l;
    write_text(l.prog / "omb_data_default.json", "TEMPLATE");
    write_text(l.tmp / "plainfile", "x");
    fs::path got = l.resolve(l.tmp / "plainfile/Ombrix");
    EXPECT_EQ(got, l.tmp / "plainfile/Ombrix/omb_data.json");
    EXPECT_EQ(l.out.str().rfind("Varning: Kunde inte kopiera standarddata: ", 0), 0u) << l.out.str();
}

TEST(StartupLanguage, DetectTable) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* expect;
    } cases[] = {
        {R"({"nytt_items": {"_settings": {"language": "de"}}})", "de"},
        {R"({"nytt_items": {"_settings": {"transcription_language": "de"}}})", "sv"},
        {R"({"nytt_items": {}})", "sv"},
        {R"({"phrases": []})", "sv"},
        {R"({"nytt_items": {"_settings": {"language": 5}}})", "sv"},
        {R"({"nytt_items": {"_settings": {"language": "de")", "sv"},
        {"[]", "sv"},
        {nullptr, "sv"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        if (c.content) write_text(tmp / "d.json", c.content);
        EXPECT_EQ(omb::app::_detect_language(tmp / "d.json"), c.expect) << (c.content ? c.content : "none");
    }
}

TEST(Locations, UserFoldersFollowXdgWithHomeFallback) {
    using omb::app::Env;
    EXPECT_EQ(omb::app::user_data_dir_path(Env{"/h", "", ""}), "/h/.local/share/Ombrix");
    EXPECT_EQ(omb::app::user_data_dir_path(Env{"/h", "/x", ""}), "/x/Ombrix");
    EXPECT_EQ(omb::app::user_state_dir_path(Env{"/h", "", ""}), "/h/.local/state/Ombrix");
    EXPECT_EQ(omb::app::user_state_dir_path(Env{"/h", "", "/s"}), "/s/Ombrix");

    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    ::setenv("XDG_STATE_HOME", "", 1);
    Env e = Env::from_process();
    EXPECT_EQ(omb::app::user_data_dir_path(e), "/home/u/.local/share/Ombrix") << "relative counts as unset";
    EXPECT_EQ(omb::app::user_state_dir_path(e), "/home/u/.local/state/Ombrix") << "empty counts as unset";
}

TEST(Locations, LogsGoToTheStateFolderWhenTheProgramFolderTakesNoFiles) {
    TempDir tmp;
    omb::app::Env env{(tmp / "home").string(), "", ""};
    EXPECT_EQ(omb::app::choose_log_dir(tmp.path(), env), tmp.path());
    fs::path state = omb::app::choose_log_dir(tmp / "no-such-program-folder", env);
    EXPECT_EQ(state, tmp / "home/.local/state/Ombrix");
    ASSERT_TRUE(fs::is_directory(state));
    struct stat st{};
    ::stat(state.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
