// Removing the chunk files that earlier runs left behind: regular
// omb_chunk_*.wav files of this user in the chunk writer's temporary folder,
// never through a link, and only while no other copy of the program runs
// (it may be recording into the same folder).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace omb::setup {

class InstanceLock;

struct CleanupResult {
    bool ran = false;     // false: another copy runs (or the lock is not held)
    int removed = 0;
    std::uint64_t bytes = 0;
};

// Removes the leftovers in `folder` (the chunk writer's folder when empty)
// and prints the count line when something was removed. A file that cannot
// be removed is skipped and not counted.
CleanupResult _cleanup_leftover_files(InstanceLock& lock, const std::string& folder,
                                      const std::function<void(const std::string&)>& say);

// The removal itself, without the lock.
CleanupResult remove_own_chunk_files(const std::string& folder);

}  // namespace omb::setup
