// A recording's audio under the user's data folder: private folders, and a
// chunk that outlives the pipeline's own deletion of its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "workspaces/kept_recordings.h"

namespace omb::workspaces {
namespace {

namespace fs = std::filesystem;

int mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(KeptRecordings, PrivateFoldersAndAChunkThatStays) {
    const fs::path home = fs::temp_directory_path() / ("kept_rec_test." + std::to_string(::getpid()));
    fs::remove_all(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const fs::path a = make_recording_folder(), b = make_recording_folder();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), home / "Ombrix" / "recordings");
    EXPECT_EQ(mode_of(a.parent_path()), 0700);
    EXPECT_EQ(mode_of(a), 0700);
    EXPECT_FALSE(holds_audio(a));

    const std::vector<float> samples(1600, 0.25f);
    const std::string first = write_kept_chunk(a, samples.data(), samples.size(), 16000, 1);
    const std::string second = write_kept_chunk(a, samples.data(), samples.size(), 16000, 1);
    EXPECT_EQ(fs::path(first).parent_path(), a);
    // The pipeline deletes its files once transcribed; the audio stays, in order.
    fs::remove(first);
    fs::remove(second);
    EXPECT_TRUE(holds_audio(a));
    EXPECT_EQ(mode_of(a / "kept_0001.wav"), 0600);
    EXPECT_EQ(fs::file_size(a / "kept_0002.wav"), fs::file_size(a / "kept_0001.wav"));
    EXPECT_GT(fs::file_size(a / "kept_0001.wav"), 3200u);
    fs::remove_all(home);
}

}  // namespace
}  // namespace omb::workspaces
