// Files the user cares about are replaced whole: written to a temporary file
// in the target's folder, flushed to disk and renamed over the target, so a
// failure at any point leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string_view>

namespace omb::platform {

// Writes `content` to `target` atomically. New files get mode 0600; an
// existing target keeps its permission bits. A target that is a symbolic link
// is written through to the file it names (the link stays). Throws std::system_error (with
// the failing step and path in the message) on failure; the target is then
// untouched and no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view content);

// Writes `content` atomically onto `path` itself: a symbolic link there is
// replaced, never followed, so its target is not written. With `replace`
// false an existing entry at `path` (file, link or other) is left alone and
// false is returned. Throws std::system_error on any other failure.
bool place_file_atomic(const std::filesystem::path& path, std::string_view content, bool replace);

// Copies `source` over `target` the same way. With `keep_mtime` the copy gets
// the source's modification time.
void copy_file_atomic(const std::filesystem::path& source,
                      const std::filesystem::path& target, bool keep_mtime);

// The file a path names once its symbolic links are followed (also when the
// last one points at nothing yet); the path itself when it is no link.
std::filesystem::path resolve_link_target(const std::filesystem::path& path);

// Removes the temporary files that saves of `target` cut off by a kill left
// beside it: ours by name, a regular file of this user, unchanged for at least
// `min_age_seconds`. Returns how many were removed; failures are skipped.
int remove_stale_temp_files(const std::filesystem::path& target, long min_age_seconds = 600);

// Reads a whole file; throws std::system_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace omb::platform
