#include "setup/upgrade_archive.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace omb::setup {

namespace {

struct Entry {
    zip_uint64_t index;
    std::string name;  // without a trailing "/"
    bool dir;
    bool exec;
    zip_uint64_t size;
};

void check_name(const std::string& raw) {
    if (raw.empty()) throw ArchiveRefused("an entry without a name");
    for (unsigned char c : raw)
        if (c < 0x20 || c == 0x7f) throw ArchiveRefused("an entry name with a control character");
    if (raw[0] == '/') throw ArchiveRefused("an entry with an absolute path");
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t slash = raw.find('/', start);
        std::string part = raw.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") throw ArchiveRefused("an entry that leads out of the folder (\"..\")");
        if (slash == std::string::npos) break;
        if (part.empty() || part == ".") throw ArchiveRefused("an entry with an empty or \".\" path part");
        start = slash + 1;
    }
}

std::vector<Entry> list_entries(zip_t* za) {
    std::vector<Entry> out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    if (n < 0) throw ArchiveRefused("the archive cannot be read");
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ArchiveRefused("an entry of the archive cannot be read");
        std::string name = st.name;
        check_name(name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        bool dir = !name.empty() && name.back() == '/';
        bool exec = false;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = static_cast<mode_t>(attr >> 16);
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                throw ArchiveRefused(type == S_IFLNK ? "a link in the archive" : "a special file in the archive");
            if (type == S_IFDIR) dir = true;
            exec = (mode & 0111) != 0;
        }
        while (!name.empty() && name.back() == '/') name.pop_back();
        if (name.empty()) throw ArchiveRefused("an entry without a name");
        if (dir && st.size != 0) throw ArchiveRefused("a folder entry with content");
        out.push_back({i, name, dir, exec, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
    }
    return out;
}

void make_dirs(const std::filesystem::path& dest, const std::string& rel) {
    std::filesystem::path p = dest;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = rel.find('/', start);
        p /= rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw ArchiveRefused("an entry that is both a file and a folder");
        } else if (::mkdir(p.c_str(), 0755) != 0) {
            throw ArchiveRefused("cannot make a folder: " + std::string(std::strerror(errno)));
        }
        if (slash == std::string::npos) return;
        start = slash + 1;
    }
}

void write_entry(zip_t* za, const Entry& e, const std::filesystem::path& dest) {
    if (auto slash = e.name.rfind('/'); slash != std::string::npos) make_dirs(dest, e.name.substr(0, slash));
    const auto path = dest / e.name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.exec ? 0755 : 0644);
    if (fd < 0)
        throw ArchiveRefused(errno == EEXIST ? "an entry that is in the archive twice"
                                             : "cannot write a file: " + std::string(std::strerror(errno)));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> zf(zip_fopen_index(za, e.index, 0), zip_fclose);
    if (!zf) {
        ::close(fd);
        throw ArchiveRefused("an entry cannot be unpacked");
    }
    std::vector<char> buf(1 << 16);
    zip_uint64_t total = 0;
    while (true) {
        zip_int64_t got = zip_fread(zf.get(), buf.data(), buf.size());
        if (got < 0) {
            ::close(fd);
            throw ArchiveRefused("an entry is damaged");
        }
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        const char* p = buf.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                throw ArchiveRefused("cannot write a file: " + std::string(std::strerror(errno)));
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    if (::close(fd) != 0) throw ArchiveRefused("cannot write a file");
    if (total != e.size) throw ArchiveRefused("an entry is damaged");
    ::chmod(path.c_str(), e.exec ? 0755 : 0644);
}

}  // namespace

void extract_archive(const std::filesystem::path& zip, const std::filesystem::path& dest) {
    int err = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> za(zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                               zip_discard);
    if (!za) throw ArchiveRefused("the file is not a readable zip archive");
    // Every entry is judged before the first one is written.
    const std::vector<Entry> entries = list_entries(za.get());
    for (const Entry& e : entries) {
        if (e.dir) make_dirs(dest, e.name);
        else write_entry(za.get(), e, dest);
    }
}

std::filesystem::path archive_source(const std::filesystem::path& extracted) {
    std::error_code ec;
    std::filesystem::directory_iterator it(extracted, ec), end;
    if (ec || it == end) return extracted;
    const auto first = *it;
    if (++it != end) return extracted;
    return first.is_directory(ec) && !first.is_symlink(ec) ? first.path() : extracted;
}

}  // namespace omb::setup
