#include "setup/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"

namespace omb::setup {

std::filesystem::path instance_lock_path() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/') return std::filesystem::path(run) / "Ombrix" / "instance.lock";
    return app::user_state_dir_path(app::Env::from_process()) / "instance.lock";
}

InstanceLock::InstanceLock(const std::filesystem::path& path) {
    std::error_code ec;
    const auto dir = path.parent_path();
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (!ec) ::chmod(dir.c_str(), 0700);
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = path.string() + ": " + std::strerror(errno);
        return;
    }
    held_ = take_shared(2000);
    if (!held_) problem_ = path.string() + ": låst av ett annat Ombrix";
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::take_shared(int wait_ms) {
    for (int waited = 0;; waited += 50) {
        if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= wait_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool InstanceLock::run_alone(const std::function<void()>& fn) {
    if (fd_ < 0 || !held_) return false;
    // Converting the lock may drop the shared one when the exclusive one is
    // refused, so the shared lock is taken again either way.
    const bool alone = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (alone) {
        try {
            fn();
        } catch (...) {
            held_ = take_shared(2000);
            throw;
        }
    }
    held_ = take_shared(2000);
    return alone;
}

}  // namespace omb::setup
