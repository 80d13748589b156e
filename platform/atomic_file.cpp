#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace omb::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw std::system_error(err, std::generic_category(), what + " " + path.string());
}

// Owns the temporary file until it has been renamed into place.
class TempFile {
public:
    explicit TempFile(const fs::path& target) {
        fs::path dir = target.parent_path();
        if (dir.empty()) dir = ".";
        pattern_ = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
        fd_ = mkostemp(pattern_.data(), O_CLOEXEC);
        if (fd_ < 0) fail("cannot create a temporary file beside", target, errno);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(pattern_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return pattern_; }

    void write_all(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("cannot write", pattern_, errno);
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // False (nothing renamed) when `no_replace` and `target` exists.
    bool commit(const fs::path& target, bool no_replace = false, bool replaces_link = false) {
        // Keep the permission bits of a file that is being replaced (not of a link's target).
        struct stat st{};
        if ((replaces_link ? ::lstat(target.c_str(), &st) : ::stat(target.c_str(), &st)) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd_, st.st_mode & 07777);
        if (::fsync(fd_) != 0) fail("cannot flush", pattern_, errno);
        if (::close(fd_) != 0) {
            fd_ = -1;
            fail("cannot close", pattern_, errno);
        }
        fd_ = -1;
        if (no_replace) {
            if (::renameat2(AT_FDCWD, pattern_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST) return false;
                fail("cannot rename the temporary file to", target, errno);
            }
        } else if (::rename(pattern_.c_str(), target.c_str()) != 0) {
            fail("cannot rename the temporary file over", target, errno);
        }
        committed_ = true;
        // Make the rename itself durable; a failure here loses nothing already written.
        fs::path dir = target.parent_path();
        int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }

private:
    std::string pattern_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

fs::path resolve_link_target(const fs::path& path) {
    fs::path p = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p;
}

namespace {

// The temporary files TempFile makes for `name`: "." name ".tmp-" and six
// characters of mkostemp.
bool is_our_temp_name(const std::string& file, const std::string& name) {
    const std::string prefix = "." + name + ".tmp-";
    if (file.size() != prefix.size() + 6 || file.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < file.size(); ++i) {
        const char c = file[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

int remove_stale_temp_files(const fs::path& target, long min_age_seconds) {
    const fs::path real = resolve_link_target(target);
    fs::path dir = real.parent_path();
    if (dir.empty()) dir = ".";
    const std::string name = real.filename().string();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string file = it->path().filename().string();
        if (!is_our_temp_name(file, name)) continue;
        struct stat st{};
        // lstat: a link of that name is not ours to follow or remove.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        // A younger file may belong to a save running right now in another instance.
        if (now - st.st_mtime < min_age_seconds) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void write_file_atomic(const fs::path& link_or_target, std::string_view content) {
    const fs::path target = resolve_link_target(link_or_target);
    TempFile tmp(target);
    tmp.write_all(content);
    tmp.commit(target);
}

bool place_file_atomic(const fs::path& path, std::string_view content, bool replace) {
    TempFile tmp(path);
    tmp.write_all(content);
    return tmp.commit(path, !replace, true);
}

void copy_file_atomic(const fs::path& source, const fs::path& link_or_target, bool keep_mtime) {
    const fs::path target = resolve_link_target(link_or_target);
    std::string content = read_file(source);
    TempFile tmp(target);
    tmp.write_all(content);
    if (keep_mtime) {
        struct stat st{};
        if (::stat(source.c_str(), &st) != 0) fail("cannot read the time of", source, errno);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(tmp.fd(), times) != 0) fail("cannot set the time of", tmp.path(), errno);
    }
    tmp.commit(target);
}

std::string read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path, errno);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fail("cannot read", path, err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace omb::platform
