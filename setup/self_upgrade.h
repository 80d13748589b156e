// The self-upgrade without its windows: which archive, the checks before the
// download, the download with its digest, the unpacking and the updater.
// Runs on a worker thread apart from the checks; nothing here touches Tk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace omb::setup {

// Why an upgrade cannot go ahead. With `open_download_page` the user is
// better served by the manual download (an archive we may not trust, or a
// program folder we cannot write).
class UpgradeFailed : public std::runtime_error {
public:
    UpgradeFailed(const std::string& why, bool open_download_page = false)
        : std::runtime_error(why), open_download_page(open_download_page) {}
    bool open_download_page;
};

struct UpgradeTarget {
    std::string archive_url;  // upgrade_url, else download_url; "" when neither
    std::string sha256;       // lower-case hex, as the reply gave it
    std::string version;      // "?" when absent
};
UpgradeTarget upgrade_target(const nlohmann::ordered_json& info);

// Before asking the user: the address must be https (plain http to this
// machine only), the digest present (64 hex digits) and the program folder
// writable. Throws UpgradeFailed with open_download_page set.
void check_upgrade_allowed(const UpgradeTarget& target, const std::filesystem::path& program_dir);
// Whether a file can be made in `dir` (tried, not guessed from the mode).
bool folder_writable(const std::filesystem::path& dir);

struct UpgradeOptions {
    std::filesystem::path program_dir;
    std::filesystem::path temp_root;  // empty: TMPDIR, else /tmp
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
    double idle_timeout_s = 60;       // no data for this long fails the download
    std::function<void(const std::string& stage)> progress;  // "downloading", "extracting", "restarting"
};

struct PreparedUpgrade {
    std::filesystem::path work_dir;  // omb_update_XXXXXX, 0700
    std::filesystem::path source;    // what the updater copies from
    std::filesystem::path script;    // updater.sh
};

// Download into work_dir/update.zip, digest check, unpacking into
// work_dir/extracted, and the updater script. Throws UpgradeFailed; the
// program folder is not touched either way.
PreparedUpgrade prepare_upgrade(const UpgradeTarget& target, const UpgradeOptions& options);

// Starts `/bin/sh updater.sh PID SRC PROGDIR RESULT` detached, its output in
// work_dir/updater.log. Throws UpgradeFailed when it cannot be started.
pid_t start_updater(const PreparedUpgrade& prepared, pid_t old_pid, const std::filesystem::path& program_dir,
                    const std::filesystem::path& result_file);

// $XDG_STATE_HOME/Ombrix/omb_update_result.json (or ~/.local/state/Ombrix/...).
std::filesystem::path update_result_path();

struct UpdateResult {
    bool ok = false;
    std::string reason;
};
// The last updater's result, the file removed once read; nullopt when there is none.
std::optional<UpdateResult> take_update_result(const std::filesystem::path& path);

}  // namespace omb::setup
