// Archives made at test time for the self-upgrade tests, and their digests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include "test_util.h"

namespace omb::test {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned mode = S_IFREG | 0644;  // S_IFDIR for a folder, S_IFLNK (content: the target), S_IFCHR ...
};

inline void make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open");
    for (const ZipEntry& e : entries) {
        zip_int64_t idx;
        if ((e.mode & S_IFMT) == S_IFDIR) {
            idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The entries' own buffers stay alive until zip_close reads them.
            zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        }
        if (idx < 0) throw std::runtime_error(std::string("zip add: ") + zip_strerror(za));
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(e.mode) << 16);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close");
}

inline std::string sha256_hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// True when `a` and `b` hold the same names and contents.
inline bool same_tree(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string cmd = "diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace omb::test
