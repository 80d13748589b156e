#include "setup/leftover_cleanup.h"

#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/audio/wav_writer.h"
#include "setup/instance_lock.h"

namespace omb::setup {

namespace {

bool is_chunk_name(const std::string& name) {
    const std::string head = "omb_chunk_", tail = ".wav";
    return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

CleanupResult remove_own_chunk_files(const std::string& folder) {
    CleanupResult r;
    r.ran = true;
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return r;
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return r;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    const uid_t me = ::geteuid();
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!is_chunk_name(name)) continue;
        struct stat st {};
        // The entry itself: a link named like a chunk is left alone, and so is
        // what it points at.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (::unlinkat(dfd, name.c_str(), 0) != 0) continue;
        ++r.removed;
        r.bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return r;
}

CleanupResult _cleanup_leftover_files(InstanceLock& lock, const std::string& folder,
                                      const std::function<void(const std::string&)>& say) {
    const std::string where = folder.empty() ? engine::temporary_folder() : folder;
    CleanupResult r;
    const bool alone = lock.run_alone([&] { r = remove_own_chunk_files(where); });
    if (!alone) {
        if (say)
            say(lock.held() ? "  Kvarvarande filer rensas inte: ett annat Ombrix körs"
                            : "  Kvarvarande filer rensas inte: instanslåset saknas (" + lock.problem() + ")");
        return r;
    }
    if (r.removed > 0 && say) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "\n  🗑 Rensade %d kvarvarande fil(er) (%.1f MB)", r.removed,
                      static_cast<double>(r.bytes) / 1048576.0);
        say(buf);
    }
    return r;
}

}  // namespace omb::setup
