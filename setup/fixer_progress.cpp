#include "setup/fixer_progress.h"

#include "platform/utf8.h"

#include <algorithm>

namespace omb::setup {
namespace fs = std::filesystem;

std::optional<int> pull_percent(std::string_view line) {
    auto digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
    std::size_t i = 0;
    while (i < line.size()) {
        if (!digit(i)) {
            ++i;
            continue;
        }
        long whole = 0;
        for (; digit(i); ++i) whole = std::min(1000L, whole * 10 + (line[i] - '0'));
        if (i + 1 < line.size() && line[i] == '.' && digit(i + 1))
            for (++i; digit(i); ++i) {
            }
        if (i < line.size() && line[i] == '%') return static_cast<int>(std::min(100L, whole));
    }
    return std::nullopt;
}

std::uint64_t folder_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        const auto st = it->symlink_status(fec);
        if (fec || !fs::is_regular_file(st)) continue;
        const auto size = fs::file_size(it->path(), fec);
        if (!fec) total += size;
    }
    return total;
}

std::uint64_t whole_mb(std::uint64_t bytes) { return bytes / 1048576; }

int download_percent(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0) return 0;
    const long double p = static_cast<long double>(bytes) * 100 / total;
    return static_cast<int>(std::min<long double>(99, p));
}

std::optional<std::string> speech_poll_text(const std::string& short_name, std::uint64_t bytes, std::uint64_t total) {
    if (total > 0)
        return "⬇ " + short_name + " — " + std::to_string(download_percent(bytes, total)) + "%  (" +
               std::to_string(whole_mb(bytes)) + " / " + std::to_string(whole_mb(total)) + " MB)";
    if (bytes > 0) return "⬇ " + short_name + " — " + std::to_string(whole_mb(bytes)) + " MB";
    return std::nullopt;
}

std::string first_code_points(std::string_view text, std::size_t count) { return utf8_substr(text, 0, count); }

}  // namespace omb::setup
