#include "setup/fixer_progress.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/whisper/hf_cache_scan.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(FixerProgress, PullPercentIsTheFirstNumberDirectlyBeforeAPercentSign) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"pulling 2bada8a74506:  45% ▕████▏ 1.2 GB/3.0 GB", 45},
        {"pulling manifest", std::nullopt},
        {"45.7% done", 45},
        {"100%", 100},
        {"step 3 of 5 at 12 %", std::nullopt},
        {"2bada8 7% then 90%", 7},
        {"9999%", 100},
        {"%", std::nullopt},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(omb::setup::pull_percent(line), want) << line;
}

TEST(FixerProgress, SpeechTextsAndPercentStopAt99) {
    using omb::setup::speech_poll_text;
    EXPECT_EQ(speech_poll_text("kb-whisper-small", 0, 0), std::nullopt);
    EXPECT_EQ(*speech_poll_text("kb-whisper-small", 5 * 1048576 + 9, 0), "⬇ kb-whisper-small — 5 MB");
    EXPECT_EQ(*speech_poll_text("kb-whisper-small", 250 * 1048576, 500 * 1048576),
              "⬇ kb-whisper-small — 50%  (250 / 500 MB)");
    EXPECT_EQ(omb::setup::download_percent(500, 500), 99);
    EXPECT_EQ(omb::setup::download_percent(900, 500), 99);
    EXPECT_EQ(omb::setup::download_percent(499, 500), 99);
    EXPECT_EQ(omb::setup::download_percent(1, 3), 33);
    EXPECT_EQ(omb::setup::first_code_points("åäö" + std::string(100, 'x'), 5), "åäöxx");
}

TEST(FixerProgress, FolderBytesCountsRegularFilesOnceAndNeverFollowsLinks) {
    omb::test::TempDir tmp;
    EXPECT_EQ(omb::setup::folder_bytes(tmp / "missing"), 0u);
    const fs::path repo = tmp / "models--a--b";
    fs::create_directories(repo / "blobs");
    fs::create_directories(repo / "snapshots" / "c");
    std::ofstream(repo / "blobs" / "blob1") << std::string(1000, 'x');
    std::ofstream(repo / "blobs" / "blob2.incomplete") << std::string(300, 'x');
    fs::create_symlink("../../blobs/blob1", repo / "snapshots" / "c" / "model.bin");
    // A link out of the cache is not walked into either.
    fs::create_directories(tmp / "elsewhere");
    std::ofstream(tmp / "elsewhere" / "big") << std::string(5000, 'x');
    fs::create_directory_symlink(tmp / "elsewhere", repo / "snapshots" / "c" / "out");
    EXPECT_EQ(omb::setup::folder_bytes(repo), 1300u);
}

TEST(CacheScan, IdsFromFolderNamesAndAMissingRootIsEmpty) {
    using whisper::hf::repo_id_from_folder;
    EXPECT_EQ(repo_id_from_folder("models--KBLab--kb-whisper-small"), "KBLab/kb-whisper-small");
    EXPECT_EQ(repo_id_from_folder("models--org--name--with--dashes"), "org/name--with--dashes");
    EXPECT_EQ(repo_id_from_folder("models--solo"), std::nullopt);
    EXPECT_EQ(repo_id_from_folder("datasets--a--b"), std::nullopt);
    EXPECT_EQ(repo_id_from_folder(".locks"), std::nullopt);

    omb::test::TempDir tmp;
    EXPECT_TRUE(whisper::hf::scan_cache(tmp / "none").empty());
    fs::create_directories(tmp / "models--a--b");
    fs::create_directories(tmp / "models--solo");
    fs::create_directories(tmp / ".locks");
    auto got = whisper::hf::scan_cache(tmp.path());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, "a/b");
    EXPECT_EQ(got[0].folder, tmp / "models--a--b");
    omb::test::write_text(tmp / "file", "x");
    EXPECT_THROW(whisper::hf::scan_cache(tmp / "file"), std::exception);
}

}  // namespace
