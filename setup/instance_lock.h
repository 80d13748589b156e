// Every running copy of the program holds a shared lock on one file; a step
// that must know it runs alone (removing leftover chunk files) takes it
// exclusively for that moment.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace omb::setup {

// $XDG_RUNTIME_DIR/Ombrix/instance.lock, else instance.lock in the state
// folder ($XDG_STATE_HOME/Ombrix or ~/.local/state/Ombrix).
std::filesystem::path instance_lock_path();

class InstanceLock {
public:
    // Creates the folder (0700) and the file (0600) and takes the shared lock,
    // waiting up to 2 s for a copy that holds it exclusively.
    explicit InstanceLock(const std::filesystem::path& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return held_; }
    const std::string& problem() const { return problem_; }
    // Runs `fn` holding the lock exclusively and returns true; false, without
    // running it, when another copy holds the lock or ours is not held.
    bool run_alone(const std::function<void()>& fn);

private:
    bool take_shared(int wait_ms);
    int fd_ = -1;
    bool held_ = false;
    std::string problem_;
};

}  // namespace omb::setup
