// The self-upgrade end to end in temporary folders: a program folder, an
// archive made here and served by the fake service, the real updater script.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "setup/self_upgrade.h"
#include "setup/updater_script.h"
#include "tests/fakes/service/fake_service.h"
#include "upgrade_support.h"

namespace {

using namespace omb::setup;
using omb::test::read_text;
using omb::test::same_tree;
using omb::test::TempDir;
using omb::test::write_text;
using omb::test::ZipEntry;
namespace fs = std::filesystem;

const std::string kOldProgram = "#!/bin/sh\necho old\n";
const std::string kNewProgram = "#!/bin/sh\necho restarted >> \"$OMB_TEST_MARKER\"\n";

struct SelfUpgrade : ::testing::Test {
    TempDir tmp;
    fs::path prog = tmp / "prog";
    fs::path pristine = tmp / "pristine";
    fs::path temp_root = tmp / "t";
    fs::path result = tmp / "state/Ombrix/omb_update_result.json";
    fs::path marker = tmp / "marker";
    omb::fakes::FakeService svc;

    void SetUp() override {
        write_text(prog / "ombrix", kOldProgram);
        fs::permissions(prog / "ombrix", fs::perms(0755));
        write_text(prog / "lib/libomb.so", "old lib");
        write_text(prog / "lang/en.json", "{\"ui\": {}}");
        write_text(prog / "omb_data.json", "{\"phrases\": [\"the user's own\"]}");
        write_text(prog / "omb_config.json", "{\"data_path\": \"/home/u/data\"}");
        write_text(prog / "ombrix_debug.log", "old log");
        fs::create_directories(temp_root);
        fs::copy(prog, pristine, fs::copy_options::recursive);
        ::setenv("OMB_TEST_MARKER", marker.c_str(), 1);
    }

    // Serves `entries` as /update.zip; returns the target with the right digest.
    UpgradeTarget serve(const std::vector<ZipEntry>& entries) {
        const fs::path zip = tmp / "made.zip";
        omb::test::make_zip(zip, entries);
        const std::string bytes = read_text(zip);
        svc.set_reply("/update.zip", {200, bytes, "application/zip"});
        return {svc.url() + "/update.zip", omb::test::sha256_hex(bytes), "1.0.98"};
    }
    UpgradeOptions options() {
        UpgradeOptions o;
        o.program_dir = prog;
        o.temp_root = temp_root;
        return o;
    }
    // The refusal leaves the program folder as it was and starts no updater.
    void expect_refused(const UpgradeTarget& t, const std::string& why_part, UpgradeOptions o) {
        try {
            prepare_upgrade(t, o);
            ADD_FAILURE() << "not refused: " << why_part;
        } catch (const UpgradeFailed& e) {
            EXPECT_NE(std::string(e.what()).find(why_part), std::string::npos) << e.what();
        }
        EXPECT_TRUE(same_tree(prog, pristine)) << why_part;
        EXPECT_FALSE(fs::exists(result));
        for (auto& d : fs::directory_iterator(temp_root)) {
            EXPECT_FALSE(fs::exists(d.path() / "updater.sh")) << why_part;
            // Nothing lands beside the unpacking folder either.
            for (auto& f : fs::directory_iterator(d.path()))
                EXPECT_TRUE(f.path().filename() == "update.zip" || f.path().filename() == "extracted") << f.path();
        }
    }
    // A process standing for the running program: ends when killed.
    pid_t old_program() {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        return pid;
    }
    // Until p holds something: the restarted program's `>>` creates the marker
    // before it writes the line, and a look in between found it empty.
    bool wait_for(const fs::path& p, int seconds = 30) {
        for (int i = 0; i < seconds * 20; ++i) {
            std::error_code ec;
            if (fs::exists(p, ec) && fs::file_size(p, ec) > 0 && !ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Prepares, starts the updater, then ends the "old program".
    PreparedUpgrade run_upgrade(const UpgradeTarget& t) {
        PreparedUpgrade p = prepare_upgrade(t, options());
        pid_t old = old_program();
        start_updater(p, old, prog, result);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(same_tree(prog, pristine)) << "changed before the old program ended";
        ::kill(old, SIGKILL);
        ::waitpid(old, nullptr, 0);
        EXPECT_TRUE(wait_for(result)) << read_text(p.work_dir / "updater.log");
        return p;
    }
};

std::vector<ZipEntry> new_version(const std::string& top = "Ombrix-1.0.98/") {
    return {
        {top, "", S_IFDIR | 0755},
        {top + "ombrix", kNewProgram, S_IFREG | 0644},  // made executable all the same
        {top + "lib/libomb.so", "new lib"},
        {top + "lib/extra.so", "added lib"},
        {top + "omb_data.json", "{\"phrases\": []}"},
        {top + "omb_config.json", "{}"},
        {top + "ombrix_debug.log", "log from the build machine"},
        {top + "docs/", "", S_IFDIR | 0755},
        {top + "docs/README.txt", "read me"},
    };
}

TEST_F(SelfUpgrade, ReplacesFilesKeepsDataAndRestarts) {
    UpgradeTarget t = serve(new_version());
    PreparedUpgrade p = run_upgrade(t);
    EXPECT_EQ(p.source, p.work_dir / "extracted/Ombrix-1.0.98");
    EXPECT_EQ(fs::status(p.work_dir).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(p.work_dir.filename().string().rfind("omb_update_", 0), 0u);
    auto r = take_update_result(result);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->reason;
    EXPECT_FALSE(fs::exists(result));  // read once
    EXPECT_EQ(read_text(prog / "ombrix"), kNewProgram);
    EXPECT_NE(fs::status(prog / "ombrix").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read_text(prog / "lib/libomb.so"), "new lib");
    EXPECT_EQ(read_text(prog / "lib/extra.so"), "added lib");
    EXPECT_EQ(read_text(prog / "docs/README.txt"), "read me");
    EXPECT_EQ(read_text(prog / "lang/en.json"), read_text(pristine / "lang/en.json"));  // merged, not replaced
    for (const char* kept : {"omb_data.json", "omb_config.json", "ombrix_debug.log"})
        EXPECT_EQ(read_text(prog / kept), read_text(pristine / kept)) << kept;
    ASSERT_TRUE(wait_for(marker, 10));
    EXPECT_EQ(read_text(marker), "restarted\n");
    // No temporary copies are left beside the targets.
    for (auto& e : fs::recursive_directory_iterator(prog))
        EXPECT_EQ(e.path().string().find(".omb-new"), std::string::npos) << e.path();
}

TEST_F(SelfUpgrade, LooseFilesAreCopiedFromTheUnpackedFolder) {
    UpgradeTarget t = serve({{"ombrix", kNewProgram}, {"lib/libomb.so", "new lib"}});
    PreparedUpgrade p = run_upgrade(t);
    EXPECT_EQ(p.source, p.work_dir / "extracted");
    EXPECT_EQ(read_text(prog / "lib/libomb.so"), "new lib");
}

TEST_F(SelfUpgrade, NamesThatLookLikeShellRunNothing) {
    const std::vector<std::string> names = {"$(touch pwned1)", "`touch pwned2`", "a;touch pwned3", "-rf", "x'y\"z",
                                            "a b\\c", "$HOME"};
    std::vector<ZipEntry> entries = {{"ombrix", kNewProgram}};
    for (const auto& n : names) entries.push_back({n, "literal " + n});
    UpgradeTarget t = serve(entries);
    PreparedUpgrade p = run_upgrade(t);
    auto r = take_update_result(result);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->reason;
    for (const auto& n : names) EXPECT_EQ(read_text(prog / n), "literal " + n) << n;
    for (const fs::path& dir : {prog, p.work_dir, fs::path("/"), tmp.path(), fs::current_path()})
        for (const char* f : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(dir / f)) << dir / f;
}

TEST_F(SelfUpgrade, RefusedArchivesLeaveTheFolderAlone) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"zip-slip", {{"ombrix", kNewProgram}, {"../evil.txt", "x"}}, "\"..\""},
        {"deep zip-slip", {{"ombrix", kNewProgram}, {"lib/../../evil.txt", "x"}}, "\"..\""},
        {"absolute path", {{"ombrix", kNewProgram}, {"/tmp/omb_evil_abs.txt", "x"}}, "absolute"},
        {"link entry", {{"ombrix", kNewProgram}, {"lib", "/etc", S_IFLNK | 0777}}, "link"},
        {"device entry", {{"ombrix", kNewProgram}, {"null", "", S_IFCHR | 0666}}, "special"},
        {"fifo entry", {{"ombrix", kNewProgram}, {"pipe", "", S_IFIFO | 0666}}, "special"},
        {"control character", {{"ombrix", kNewProgram}, {"a\nb", "x"}}, "control"},
        {"escape character", {{"ombrix", kNewProgram}, {"a\x1b[2Jb", "x"}}, "control"},
        {"file and folder", {{"lib", "a file"}, {"lib/x.so", "x"}}, "both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp_root);
        fs::create_directories(temp_root);
        UpgradeTarget t = serve(c.entries);
        expect_refused(t, c.why, options());
        EXPECT_FALSE(fs::exists("/tmp/omb_evil_abs.txt"));
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
        EXPECT_FALSE(fs::exists(temp_root / "evil.txt"));
    }
}

TEST_F(SelfUpgrade, DigestMissingOrWrongIsRefused) {
    UpgradeTarget t = serve(new_version());
    UpgradeTarget none = t;
    none.sha256 = "";
    try {
        check_upgrade_allowed(none, prog);
        ADD_FAILURE();
    } catch (const UpgradeFailed& e) {
        EXPECT_TRUE(e.open_download_page);
        EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos);
    }
    expect_refused(none, "checksum", options());
    UpgradeTarget wrong = t;
    wrong.sha256 = std::string(64, 'a');
    expect_refused(wrong, "does not match", options());
    UpgradeTarget upper = t;  // the same digest in capitals is accepted
    for (char& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NO_THROW(prepare_upgrade(upper, options()));
}

TEST_F(SelfUpgrade, PlainHttpToAnotherMachineIsRefused) {
    UpgradeTarget t = serve(new_version());
    t.archive_url = "http://downloads.example/update.zip";
    expect_refused(t, "https", options());
    t.archive_url = "file:///etc/passwd";
    expect_refused(t, "https", options());
}

TEST_F(SelfUpgrade, StalledOrOversizedDownloadIsRefused) {
    UpgradeTarget t = serve(new_version());
    UpgradeOptions small = options();
    small.max_bytes = 100;
    expect_refused(t, "larger", small);
    omb::fakes::ServiceReply stalled{200, read_text(tmp / "made.zip"), "application/zip", 3.0};
    svc.set_reply("/update.zip", stalled);
    UpgradeOptions impatient = options();
    impatient.idle_timeout_s = 1;
    const auto t0 = std::chrono::steady_clock::now();
    expect_refused(t, "download failed", impatient);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    svc.set_reply("/update.zip", {404, "gone"});
    expect_refused(t, "HTTP 404", options());
}

TEST_F(SelfUpgrade, ReadOnlyProgramFolderIsRefusedBeforeTheDownload) {
    bool read_only = false;
    if (::geteuid() != 0) {
        fs::permissions(prog, fs::perms(0555));
        read_only = true;
    } else if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(prog.c_str(), prog.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, prog.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
        read_only = true;  // root writes anywhere a mode allows: a read-only mount stands in
    }
    if (!read_only) GTEST_SKIP() << "no way to make a folder read-only for this user";
    EXPECT_FALSE(folder_writable(prog));
    UpgradeTarget t = serve(new_version());
    try {
        check_upgrade_allowed(t, prog);
        ADD_FAILURE();
    } catch (const UpgradeFailed& e) {
        EXPECT_TRUE(e.open_download_page);
        EXPECT_NE(std::string(e.what()).find("cannot be written"), std::string::npos);
    }
    const auto asked = svc.requests().size();
    expect_refused(t, "cannot be written", options());
    EXPECT_EQ(svc.requests().size(), asked);  // nothing downloaded
    if (::geteuid() != 0) fs::permissions(prog, fs::perms(0755));
    else ::umount2(prog.c_str(), MNT_DETACH);
}

TEST_F(SelfUpgrade, AFailedCopyPutsEveryFileBack) {
    // A folder where the archive has a file: the updater cannot go on, and
    // whatever it had replaced by then comes back from the backup.
    fs::create_directories(prog / "zz_conflict");
    write_text(prog / "zz_conflict/keep.txt", "keep");
    fs::remove_all(pristine);
    fs::copy(prog, pristine, fs::copy_options::recursive);
    std::vector<ZipEntry> entries = new_version("");
    entries.erase(entries.begin());
    entries.push_back({"zz_conflict", "a file now"});
    entries.push_back({"aa_conflict/", "", S_IFDIR | 0755});
    UpgradeTarget t = serve(entries);
    run_upgrade(t);
    auto r = take_update_result(result);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_NE(r->reason.find("replace a folder"), std::string::npos) << r->reason;
    EXPECT_TRUE(same_tree(prog, pristine));
    EXPECT_FALSE(fs::exists(prog / "aa_conflict"));
    EXPECT_FALSE(fs::exists(prog / "lib/extra.so"));
}

TEST_F(SelfUpgrade, UpdaterChangesNothingWhenTheOldProgramDoesNotEnd) {
    UpgradeTarget t = serve(new_version());
    PreparedUpgrade p = prepare_upgrade(t, options());
    pid_t old = old_program();
    start_updater(p, old, prog, result);
    EXPECT_TRUE(wait_for(result, 40));
    ::kill(old, SIGKILL);
    ::waitpid(old, nullptr, 0);
    auto r = take_update_result(result);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_NE(r->reason.find("30 seconds"), std::string::npos);
    EXPECT_TRUE(same_tree(prog, pristine));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(UpdateResult, ReadOnceAndJunkIsAFailure) {
    TempDir tmp;
    const fs::path f = tmp / "omb_update_result.json";
    EXPECT_FALSE(take_update_result(f));
    write_text(f, R"({"ok": false, "reason": "cannot copy a new file"})");
    auto r = take_update_result(f);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->reason, "cannot copy a new file");
    EXPECT_FALSE(fs::exists(f));
    write_text(f, "garbage");
    r = take_update_result(f);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(fs::exists(f));
}

TEST(UpgradeTarget, UpgradeUrlElseDownloadUrl) {
    using ojson = nlohmann::ordered_json;
    auto t = upgrade_target({{"upgrade_url", ""}, {"download_url", "https://d/x.zip"}, {"sha256", "ab"}});
    EXPECT_EQ(t.archive_url, "https://d/x.zip");
    EXPECT_EQ(t.version, "?");
    t = upgrade_target({{"upgrade_url", "https://u/y.zip"}, {"download_url", "https://d/x.zip"}, {"version", "2"}});
    EXPECT_EQ(t.archive_url, "https://u/y.zip");
    EXPECT_EQ(t.version, "2");
    t = upgrade_target(ojson{{"upgrade_url", 5}});
    EXPECT_EQ(t.archive_url, "");
}

}  // namespace
