// The recovery fixers' measurements and progress texts, free of threads and
// widgets: the percentage of a pull line, the bytes a model's cache folder
// holds, and the speech row's lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace omb::setup {

// The first number directly followed by "%" ("45%", "45.7%" gives 45),
// capped at 100; none when the line has no percentage.
std::optional<int> pull_percent(std::string_view line);

// The bytes of the regular files under `folder` (blobs and partial files).
// Links are not followed, so a snapshot's links into the blobs do not count
// the same file twice. 0 when the folder does not exist; a file that cannot
// be measured is skipped.
std::uint64_t folder_bytes(const std::filesystem::path& folder);

// Whole megabytes (bytes / 1048576, rounded down).
std::uint64_t whole_mb(std::uint64_t bytes);

// min(99, bytes * 100 / total): the bar reaches 100 only when the download returns.
int download_percent(std::uint64_t bytes, std::uint64_t total);

// The speech row's poll line: with a total "⬇ {short} — {p}%  ({done} / {total} MB)",
// without one "⬇ {short} — {done} MB"; none without a total and without bytes.
std::optional<std::string> speech_poll_text(const std::string& short_name, std::uint64_t bytes, std::uint64_t total);

// The first `count` code points of `text`.
std::string first_code_points(std::string_view text, std::size_t count);

}  // namespace omb::setup
