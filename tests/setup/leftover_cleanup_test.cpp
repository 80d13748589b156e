// Removing leftover chunk files: only our own, never through a link, and
// nothing while another copy of the program holds the instance lock.
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "setup/instance_lock.h"
#include "setup/leftover_cleanup.h"
#include "test_util.h"

namespace {

using omb::test::TempDir;
using omb::test::write_text;
namespace fs = std::filesystem;

struct Cleanup : ::testing::Test {
    TempDir tmp;
    fs::path folder = tmp / "tmp";
    fs::path lock_file = tmp / "run/Ombrix/instance.lock";
    std::vector<std::string> lines;
    void SetUp() override { fs::create_directories(folder); }
    omb::setup::CleanupResult run(omb::setup::InstanceLock& lock) {
        return omb::setup::_cleanup_leftover_files(lock, folder.string(),
                                                   [this](const std::string& l) { lines.push_back(l); });
    }
};

TEST_F(Cleanup, RemovesOwnChunksKeepsRecordingsLinksAndTheirTargets) {
    write_text(folder / "omb_chunk_a1B2c3.wav", std::string(1048576, 'x'));
    write_text(folder / "omb_chunk_zzzzzz.wav", std::string(524288, 'x'));
    write_text(folder / "recording_20250101.wav", "keep");
    write_text(folder / "omb_chunk_.wav", "not a chunk name");
    write_text(folder / "omb_chunk_abcdef.wav.part", "other ending");
    write_text(tmp / "precious.wav", "target");
    fs::create_symlink(tmp / "precious.wav", folder / "omb_chunk_link00.wav");
    fs::create_directories(folder / "omb_chunk_dir000.wav");
    fs::create_directories(folder / "omb_hembesok");
    write_text(folder / "omb_hembesok/visit.wav", "stays");

    omb::setup::InstanceLock lock(lock_file);
    ASSERT_TRUE(lock.held()) << lock.problem();
    auto r = run(lock);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.removed, 2);
    EXPECT_FALSE(fs::exists(folder / "omb_chunk_a1B2c3.wav"));
    EXPECT_FALSE(fs::exists(folder / "omb_chunk_zzzzzz.wav"));
    EXPECT_TRUE(fs::exists(folder / "recording_20250101.wav"));
    EXPECT_TRUE(fs::exists(folder / "omb_chunk_.wav"));
    EXPECT_TRUE(fs::exists(folder / "omb_chunk_abcdef.wav.part"));
    EXPECT_TRUE(fs::is_symlink(folder / "omb_chunk_link00.wav"));
    EXPECT_EQ(omb::test::read_text(tmp / "precious.wav"), "target");
    EXPECT_TRUE(fs::is_directory(folder / "omb_chunk_dir000.wav"));
    EXPECT_TRUE(fs::exists(folder / "omb_hembesok/visit.wav"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\n  🗑 Rensade 2 kvarvarande fil(er) (1.5 MB)");
    // Our shared lock is held again afterwards: a second copy cannot take it exclusively.
    int other = ::open(lock_file.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
}

TEST_F(Cleanup, NothingRemovedWhileASecondCopyRuns) {
    write_text(folder / "omb_chunk_a1B2c3.wav", "live chunk of the other copy");
    omb::setup::InstanceLock ours(lock_file);
    // Another copy: its own open of the file.
    auto second = std::make_unique<omb::setup::InstanceLock>(lock_file);
    ASSERT_TRUE(ours.held());
    ASSERT_TRUE(second->held());
    auto r = run(ours);
    EXPECT_FALSE(r.ran);
    EXPECT_TRUE(fs::exists(folder / "omb_chunk_a1B2c3.wav"));
    EXPECT_TRUE(ours.held());
    // Once the other copy has ended, the clean-up goes ahead.
    second.reset();
    EXPECT_EQ(run(ours).removed, 1);
}

TEST_F(Cleanup, NothingRemovedNoLineWhenNothingLeft) {
    omb::setup::InstanceLock lock(lock_file);
    auto r = run(lock);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.removed, 0);
    EXPECT_TRUE(lines.empty());
}

TEST(InstanceLockPath, RuntimeDirElseStateDir) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(omb::setup::instance_lock_path(), fs::path("/run/user/4242/Ombrix/instance.lock"));
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    ::setenv("XDG_STATE_HOME", "/st", 1);
    EXPECT_EQ(omb::setup::instance_lock_path(), fs::path("/st/Ombrix/instance.lock"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(omb::setup::instance_lock_path(), fs::path("/st/Ombrix/instance.lock"));
}

}  // namespace
