// The updater: a fixed sh script that takes every path as an argument, so no
// file name ever becomes script text. Run as
//     /bin/sh updater.sh PID SRC PROGDIR RESULT
// it waits (at most 30 s) for process PID to end, else changes nothing; backs
// up each file it replaces, copies each new file to a temporary name beside its
// target and renames it over the target, merges folders; at the first error it
// puts the backup back; it never replaces the data, config or log files. Then
// it writes RESULT ({"ok": true} or {"ok": false, "reason": "..."}) and
// starts PROGDIR/ombrix in a session of its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace omb::setup {

std::string_view updater_script_text();
// Writes the script as `folder`/updater.sh (0700) and returns its path.
std::filesystem::path write_updater_script(const std::filesystem::path& folder);

}  // namespace omb::setup
