#include "setup/self_upgrade.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "platform/atomic_file.h"
#include "platform/detached.h"
#include "platform/http_client.h"
#include "setup/updater_script.h"
#include "setup/upgrade_archive.h"
#include "setup/version_check.h"

namespace omb::setup {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

bool is_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

fs::path temp_root(const UpgradeOptions& o) {
    if (!o.temp_root.empty()) return o.temp_root;
    const char* t = std::getenv("TMPDIR");
    return t && t[0] == '/' ? fs::path(t) : fs::path("/tmp");
}

// Downloads into `file`, returning the hex SHA-256 of what was written.
std::string download(const UpgradeTarget& target, const fs::path& file, const UpgradeOptions& o) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw UpgradeFailed("cannot create " + file.string() + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::uint64_t total = 0;
    platform::http::Request req;
    req.url = target.archive_url;
    req.follow_redirects = true;
    req.user_agent = std::string("Ombrix/") + app::APP_VERSION;
    req.connect_timeout_s = o.idle_timeout_s;
    req.idle_timeout_s = o.idle_timeout_s;
    platform::http::Receiver rx;
    long status = 0;
    rx.on_head = [&status](const platform::http::Response& head) {
        status = head.status;
        return head.status == 200;
    };
    rx.on_data = [&](std::string_view d) {
        total += d.size();
        if (total > o.max_bytes) throw UpgradeFailed("the archive is larger than allowed");
        EVP_DigestUpdate(ctx.get(), d.data(), d.size());
        const char* p = d.data();
        std::size_t left = d.size();
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw UpgradeFailed(std::string("cannot write the archive: ") + std::strerror(errno));
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        return true;
    };
    try {
        platform::http::fetch(req, rx);
    } catch (const platform::http::TransportError& e) {
        ::close(fd);
        throw UpgradeFailed(std::string("the download failed: ") + e.what());
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw UpgradeFailed("cannot write the archive");
    if (status != 200) throw UpgradeFailed("the download failed: HTTP " + std::to_string(status));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

UpgradeTarget upgrade_target(const ojson& info) {
    UpgradeTarget t;
    t.archive_url = reply_text(info, "upgrade_url");
    if (t.archive_url.empty()) t.archive_url = reply_text(info, "download_url");
    t.sha256 = reply_text(info, "sha256");
    t.version = reply_text(info, "version");
    if (t.version.empty()) t.version = "?";
    return t;
}

bool folder_writable(const fs::path& dir) {
    std::string templ = (dir / ".omb_write_test_XXXXXX").string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.data());
    return true;
}

void check_upgrade_allowed(const UpgradeTarget& target, const fs::path& program_dir) {
    if (!download_url_allowed(target.archive_url))
        throw UpgradeFailed("the archive's address is not a secure (https) address", true);
    if (!is_hex64(target.sha256))
        throw UpgradeFailed("the service gave no checksum for the archive, so it cannot be checked", true);
    if (!folder_writable(program_dir))
        throw UpgradeFailed("the program folder " + program_dir.string() + " cannot be written", true);
}

PreparedUpgrade prepare_upgrade(const UpgradeTarget& target, const UpgradeOptions& o) {
    check_upgrade_allowed(target, o.program_dir);
    auto progress = [&o](const char* stage) {
        if (o.progress) o.progress(stage);
    };
    std::string templ = (temp_root(o) / "omb_update_XXXXXX").string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw UpgradeFailed(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    PreparedUpgrade p;
    p.work_dir = name.data();
    progress("downloading");
    const std::string got = download(target, p.work_dir / "update.zip", o);
    if (got != lower(target.sha256))
        throw UpgradeFailed("the downloaded archive does not match its checksum", true);
    progress("extracting");
    const fs::path extracted = p.work_dir / "extracted";
    if (::mkdir(extracted.c_str(), 0700) != 0) throw UpgradeFailed("cannot make the unpacking folder");
    try {
        extract_archive(p.work_dir / "update.zip", extracted);
    } catch (const ArchiveRefused& e) {
        throw UpgradeFailed(std::string("the archive was refused: ") + e.what(), true);
    }
    p.source = archive_source(extracted);
    struct stat st {};
    const fs::path exe = p.source / "ombrix";
    if (::lstat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(exe.c_str(), 0755);
    try {
        p.script = write_updater_script(p.work_dir);
    } catch (const std::exception& e) {
        throw UpgradeFailed(std::string("cannot write the updater: ") + e.what());
    }
    return p;
}

pid_t start_updater(const PreparedUpgrade& p, pid_t old_pid, const fs::path& program_dir,
                    const fs::path& result_file) {
    std::string why;
    pid_t pid = platform::start_detached({"/bin/sh", p.script.string(), std::to_string(old_pid), p.source.string(),
                                          program_dir.string(), result_file.string()},
                                         (p.work_dir / "updater.log").string(), {}, &why);
    if (pid < 0) throw UpgradeFailed("cannot start the updater: " + why);
    return pid;
}

fs::path update_result_path() {
    return app::user_state_dir_path(app::Env::from_process()) / "omb_update_result.json";
}

std::optional<UpdateResult> take_update_result(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    UpdateResult r;
    if (S_ISREG(st.st_mode) && st.st_size < 65536) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ojson j = ojson::parse(text, nullptr, false);
        if (j.is_object() && j.contains("ok") && j["ok"].is_boolean()) {
            r.ok = j["ok"].get<bool>();
            r.reason = reply_text(j, "reason");
        } else {
            r.reason = "the updater's result could not be read";
        }
    } else {
        r.reason = "the updater's result could not be read";
    }
    std::error_code ec;
    fs::remove(path, ec);
    return r;
}

}  // namespace omb::setup
