#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "test_util.h"

using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;

namespace {

std::size_t entries(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(AtomicWrite, ReplacesWholeAndKeepsPermissions) {
    TempDir tmp;
    auto target = tmp / "f.json";
    omb::platform::write_file_atomic(target, "one");
    EXPECT_EQ(read_text(target), "one");
    EXPECT_EQ(mode_of(target), 0600u);
    ::chmod(target.c_str(), 0640);
    omb::platform::write_file_atomic(target, "two");
    EXPECT_EQ(read_text(target), "two");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(entries(tmp.path()), 1u) << "no temporary file left";
}

TEST(AtomicWrite, FailureLeavesTheTargetAndNoTemporaryFile) {
    TempDir tmp;
    auto target = tmp / "busy";
    std::filesystem::create_directories(target / "inner");  // a folder cannot be replaced by a file
    EXPECT_THROW(omb::platform::write_file_atomic(target, "x"), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(target / "inner"));
    EXPECT_EQ(entries(tmp.path()), 1u);
    EXPECT_THROW(omb::platform::write_file_atomic(tmp / "missing" / "f", "x"), std::system_error);
}

// Makes writes past `bytes` fail with EFBIG (SIGXFSZ ignored) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = saved_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(AtomicWrite, SaveThatFailsPartWayLeavesTheOldFileByteForByte) {
    TempDir tmp;
    auto target = tmp / "omb_data.json";
    std::string old_content;
    for (int i = 0; old_content.size() < 100000; ++i) old_content += "phrase " + std::to_string(i) + " åäö\n";
    write_text(target, old_content);
    ::chmod(target.c_str(), 0640);
    const std::string bigger(400000, 'x');
    {
        // The limit cuts the new content off after 200 kB, past the old file's size:
        // a write in place would leave a file that is neither old nor new.
        FileSizeLimit limit(200000);
        try {
            omb::platform::write_file_atomic(target, bigger);
            ADD_FAILURE() << "the write past the limit reported success";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EFBIG) << e.what();
        }
        // Under the limit a write still goes through: the limit is what failed the one above.
        omb::platform::write_file_atomic(tmp / "small", "fits");
        EXPECT_EQ(read_text(tmp / "small"), "fits");
        std::filesystem::remove(tmp / "small");
    }
    EXPECT_EQ(read_text(target), old_content);
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(entries(tmp.path()), 1u) << "the cut-off temporary file is removed";
}

TEST(AtomicWrite, LinksAreWrittenThroughAndStayLinks) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "real");
    // A chain of two links, the last one relative and pointing at nothing yet.
    std::filesystem::create_symlink("real/f.json", tmp / "hop");
    std::filesystem::create_symlink(tmp / "hop", tmp / "f.json");
    omb::platform::write_file_atomic(tmp / "f.json", "one");
    omb::platform::copy_file_atomic(tmp / "f.json", tmp / "hop", false);
    omb::platform::write_file_atomic(tmp / "f.json", "two");
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "f.json"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "hop"));
    EXPECT_EQ(read_text(tmp / "real" / "f.json"), "two");
    EXPECT_EQ(entries(tmp / "real"), 1u);
    EXPECT_EQ(entries(tmp.path()), 3u);
}

TEST(AtomicWrite, PlacingReplacesALinkAndCanRefuseAnExistingName) {
    TempDir tmp;
    write_text(tmp / "target.txt", "keep");
    ::chmod((tmp / "target.txt").c_str(), 0644);
    std::filesystem::create_symlink(tmp / "target.txt", tmp / "link.txt");
    // Without replacing, any entry at the name is left alone.
    EXPECT_FALSE(omb::platform::place_file_atomic(tmp / "link.txt", "new", false));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link.txt"));
    EXPECT_TRUE(omb::platform::place_file_atomic(tmp / "fresh.txt", "fresh", false));
    EXPECT_EQ(read_text(tmp / "fresh.txt"), "fresh");
    // Replacing puts a file where the link was; what it named stays as it was.
    EXPECT_TRUE(omb::platform::place_file_atomic(tmp / "link.txt", "new", true));
    EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link.txt"));
    EXPECT_EQ(read_text(tmp / "link.txt"), "new");
    EXPECT_EQ(mode_of(tmp / "link.txt"), 0600u);
    EXPECT_EQ(read_text(tmp / "target.txt"), "keep");
    EXPECT_EQ(entries(tmp.path()), 3u) << "no temporary file left";
}

TEST(AtomicWrite, CopyKeepsTheModificationTimeWhenAsked) {
    TempDir tmp;
    write_text(tmp / "src", "data");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (tmp / "src").c_str(), times, 0);
    omb::platform::copy_file_atomic(tmp / "src", tmp / "kept", true);
    omb::platform::copy_file_atomic(tmp / "src", tmp / "fresh", false);
    EXPECT_EQ(read_text(tmp / "kept"), "data");
    EXPECT_EQ(std::filesystem::last_write_time(tmp / "kept"), std::filesystem::last_write_time(tmp / "src"));
    EXPECT_NE(std::filesystem::last_write_time(tmp / "fresh"), std::filesystem::last_write_time(tmp / "src"));
    EXPECT_THROW(omb::platform::copy_file_atomic(tmp / "nothing", tmp / "x", true), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
}

}  // namespace
