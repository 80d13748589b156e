// Where a recording's audio stays until its result has been shown:
// $XDG_DATA_HOME/Ombrix/recordings/, one folder per recording (0700), the
// chunk files in it readable by the user only.
#pragma once

#include <filesystem>
#include <string>

namespace omb::workspaces {

std::filesystem::path recordings_root();
// A new, empty folder of its own under the root; throws when it cannot be made.
std::filesystem::path make_recording_folder();
// Writes one chunk into `folder`: the file the pipeline reads (and deletes)
// and a second name for the same audio that stays. Returns the first.
std::string write_kept_chunk(const std::filesystem::path& folder, const float* samples, std::size_t frames,
                             int sample_rate, int channels);
// True when `folder` holds a kept chunk.
bool holds_audio(const std::filesystem::path& folder);

}  // namespace omb::workspaces
