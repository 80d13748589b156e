// The network side of the hub client: listing a revision, the metadata of each
// file (size and checksum), resumable transfer, checks, atomic placement.
#include "hf_hub.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

namespace whisper::hf {
namespace fs = std::filesystem;
namespace {

bool is_hex(std::string_view s, std::size_t len) {
    if (s.size() != len) return false;
    for (char c : s) if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string url_escape_path(const std::string& path) {
    // Every part was validated to [A-Za-z0-9._-]; only '/' separators remain.
    return path;
}

HttpTransport& transport_of(const DownloadOptions& o) {
    if (!o.transport) throw HubError("no HTTP client was given for the download");
    return *o.transport;
}

HttpRequest request_for(const std::string& url, const DownloadOptions& o) {
    HttpRequest r;
    r.url = url;
    r.connect_timeout_s = o.connect_timeout_s;
    r.stall_timeout_s = o.stall_timeout_s;
    r.user_agent = "ombrix-hub-client/1";
    return r;
}

// "what: why", marked when the transfer stalled; empty when it completed.
std::string failure_text(const HttpOutcome& out, const std::string& what) {
    if (out.error.empty()) return {};
    return what + ": " + out.error + (out.stalled ? " (the transfer stalled)" : "");
}

struct FileInfo {
    std::string name;
    std::string etag;      // blob name: SHA-256 (large files) or git blob SHA-1
    std::uint64_t size = 0;
};

std::string strip_etag(std::string v) {
    if (v.rfind("W/", 0) == 0) v = v.substr(2);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return lower(v);
}

FileInfo head_file(const std::string& base, const std::string& repo, const std::string& commit,
                   const std::string& file, const DownloadOptions& o) {
    std::string url = base + "/" + repo + "/resolve/" + commit + "/" + url_escape_path(file);
    for (int hop = 0; hop < 3; ++hop) {
        HttpRequest req = request_for(url, o);
        req.head_only = true;
        // Large files answer with a redirect to their storage and carry their
        // metadata in X-Linked-* headers of that redirect; it is not followed.
        req.follow_redirects = false;
        req.total_timeout_s = o.connect_timeout_s + o.stall_timeout_s;
        const HttpOutcome out = transport_of(o).send(req, {}, {});
        if (const std::string err = failure_text(out, "metadata of " + file); !err.empty()) throw HubError(err);
        const HttpHead& r = out.head;
        auto get = [&](const char* k) { auto it = r.headers.find(k); return it == r.headers.end() ? std::string() : it->second; };
        std::string etag = get("x-linked-etag");
        std::string size = get("x-linked-size");
        if (etag.empty() && r.status >= 300 && r.status < 400) {
            std::string loc = get("location");
            if (loc.rfind("/", 0) == 0 && loc.rfind("//", 0) != 0) {  // a renamed repository: same host
                url = base + loc;
                continue;
            }
        }
        if (r.status >= 400 || r.status == 0)
            throw HubError("the hub answered " + std::to_string(r.status) + " for " + repo + "/" + file);
        if (etag.empty()) etag = get("etag");
        if (size.empty()) size = get("content-length");
        FileInfo fi;
        fi.name = file;
        fi.etag = strip_etag(etag);
        if (!is_hex(fi.etag, 64) && !is_hex(fi.etag, 40))
            throw HubError("the hub gave no checksum for " + repo + "/" + file);
        try {
            std::size_t used = 0;
            fi.size = std::stoull(size, &used);
            if (used != size.size()) throw std::invalid_argument(size);
        } catch (const std::exception&) {
            throw HubError("the hub gave no size for " + repo + "/" + file);
        }
        return fi;
    }
    throw HubError("too many redirects for " + repo + "/" + file);
}

// SHA-256 (64 hex) of the file, or the git blob SHA-1 (40 hex) that small files are named by.
std::string file_digest(const fs::path& p, bool git_sha1, std::uint64_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), git_sha1 ? EVP_sha1() : EVP_sha256(), nullptr);
    if (git_sha1) {
        std::string head = "blob " + std::to_string(size);
        EVP_DigestUpdate(ctx.get(), head.data(), head.size() + 1);  // with its NUL
    }
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// The first byte position of a 206 answer ("bytes 100-199/200"), -1 if unreadable.
long long range_start(const HttpHead& r) {
    auto it = r.headers.find("content-range");
    if (it == r.headers.end() || it->second.rfind("bytes ", 0) != 0) return -1;
    try {
        return std::stoll(it->second.substr(6));
    } catch (const std::exception&) {
        return -1;
    }
}

// One attempt: appends to `partial` from its current length. Returns an error text, empty on success.
std::string fetch(const std::string& url, const fs::path& partial, const FileInfo& fi, const DownloadOptions& o) {
    std::error_code ec;
    std::uint64_t have = fs::exists(partial, ec) ? fs::file_size(partial, ec) : 0;
    if (have > fi.size) {
        fs::remove(partial, ec);
        have = 0;
    }
    if (have == fi.size && have > 0) return {};
    FILE* out = std::fopen(partial.c_str(), have ? "r+b" : "wb");
    if (!out) return "cannot write " + partial.string();
    if (have) std::fseek(out, 0, SEEK_END);
    std::uint64_t start = have, written = 0;
    long status = 0;
    std::string refused;  // why the answer was not taken
    auto on_head = [&](const HttpHead& head) {
        status = head.status;
        if (status == 200 && start > 0) {
            // A full answer to a range request: the partial file is replaced.
            if (std::fseek(out, 0, SEEK_SET) != 0 || ftruncate(fileno(out), 0) != 0) {
                refused = "cannot write " + partial.string();
                return false;
            }
            start = 0;
        } else if (status == 206 && range_start(head) != static_cast<long long>(start)) {
            refused = "the hub sent another part of " + fi.name + " than was asked for";
            return false;
        } else if (status != 200 && status != 206) {
            return false;
        }
        return true;
    };
    auto on_data = [&](std::string_view data) {
        if (start + written + data.size() > fi.size) {
            refused = "the hub sent more of " + fi.name + " than it reported";
            return false;
        }
        if (std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
            refused = "cannot write " + partial.string();
            return false;
        }
        written += data.size();
        if (o.progress) o.progress(fi.name, start + written, fi.size);
        return true;
    };
    HttpRequest req = request_for(url, o);
    req.follow_redirects = true;
    req.range_from = have;
    HttpOutcome result;
    try {
        result = transport_of(o).send(req, on_head, on_data);
    } catch (...) {
        std::fclose(out);
        throw;
    }
    bool flushed = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    std::fclose(out);
    const std::string error = failure_text(result, "download of " + fi.name);
    if (fi.size == 0 && error.empty() && refused.empty() && (status == 200 || status == 206)) return {};
    if (status != 0 && status != 200 && status != 206)
        return "the hub answered " + std::to_string(status) + " for " + fi.name;
    if (result.head.status >= 400) return "the hub answered " + std::to_string(result.head.status) + " for " + fi.name;
    if (!refused.empty()) return refused;
    if (!error.empty()) return error;
    if (!flushed) return "cannot write " + partial.string();
    return {};
}

class FileLock {
public:
    explicit FileLock(const fs::path& p) {
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

void write_atomically(const fs::path& target, const std::string& text) {
    fs::path tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) throw HubError("cannot write " + tmp.string());
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) throw HubError("cannot write " + target.string() + ": " + ec.message());
}

void place_link(const fs::path& link, const fs::path& blob_relative) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    fs::path tmp = link;
    tmp += ".tmp" + std::to_string(::getpid());
    fs::remove(tmp, ec);
    fs::create_symlink(blob_relative, tmp, ec);
    if (ec) throw HubError("cannot link " + link.string() + ": " + ec.message());
    fs::rename(tmp, link, ec);
    if (ec) throw HubError("cannot link " + link.string() + ": " + ec.message());
}

void download_file(const std::string& base, const std::string& repo, const std::string& commit, const FileInfo& fi,
                   const fs::path& repo_dir, const fs::path& cache, const DownloadOptions& o) {
    fs::path blobs = repo_dir / "blobs";
    fs::path blob = blobs / fi.etag;
    std::error_code ec;
    fs::create_directories(blobs, ec);
    FileLock lock(cache / ".locks" / repo_dir.filename() / (fi.etag + ".lock"));
    const bool git_sha1 = fi.etag.size() == 40;
    bool have = fs::is_regular_file(blob, ec) && fs::file_size(blob, ec) == fi.size;
    if (!have) {
        fs::path partial = blob;
        partial += ".incomplete";
        std::string url = base + "/" + repo + "/resolve/" + commit + "/" + url_escape_path(fi.name);
        std::string err;
        for (int attempt = 0; attempt < std::max(1, o.attempts); ++attempt) {
            err = fetch(url, partial, fi, o);
            if (err.empty()) break;
        }
        if (!err.empty()) throw HubError(err);
        std::uint64_t got = fs::file_size(partial, ec);
        if (ec || got != fi.size) {
            fs::remove(partial, ec);
            throw HubError(fi.name + ": received " + std::to_string(got) + " bytes, the hub reported " +
                           std::to_string(fi.size));
        }
        if (file_digest(partial, git_sha1, fi.size) != fi.etag) {
            fs::remove(partial, ec);
            throw HubError(fi.name + ": the downloaded file does not match the hub's checksum");
        }
        fs::rename(partial, blob, ec);
        if (ec) throw HubError("cannot place " + blob.string() + ": " + ec.message());
    }
    fs::path rel = fs::path("..") / "..";
    for (std::size_t depth = std::count(fi.name.begin(), fi.name.end(), '/'); depth > 0; --depth) rel /= "..";
    place_link(repo_dir / "snapshots" / commit / fi.name, rel / "blobs" / fi.etag);
}


// The revision's commit and the runtime's files in it, with their sizes when
// the hub was asked for them (`with_sizes`).
struct RevisionFiles {
    std::string commit;
    std::vector<std::pair<std::string, std::uint64_t>> files;
};

std::string hub_base(const DownloadOptions& options) {
    std::string base = options.endpoint.empty() ? default_endpoint() : options.endpoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
        throw HubError("the hub address must start with http:// or https://: " + base);
    return base;
}

RevisionFiles revision_files(const std::string& base, const std::string& repo_id, const DownloadOptions& options,
                             bool with_sizes) {
    std::string url = base + "/api/models/" + repo_id + "/revision/" + options.revision;
    if (with_sizes) url += "?blobs=true";
    HttpRequest req = request_for(url, options);
    req.follow_redirects = true;
    req.total_timeout_s = options.connect_timeout_s + options.stall_timeout_s;
    std::string body;
    bool too_big = false;
    const HttpOutcome out = transport_of(options).send(req, {}, [&](std::string_view data) {
        too_big = body.size() + data.size() > (16u << 20);  // a listing is never this big
        if (!too_big) body.append(data);
        return !too_big;
    });
    if (const std::string err = failure_text(out, "model information of " + repo_id); !err.empty()) throw HubError(err);
    if (too_big) throw HubError("model information of " + repo_id + ": the answer is far too large");
    const HttpHead& r = out.head;
    if (r.status == 401 || r.status == 404)
        throw HubError("model " + repo_id + " was not found on " + base + " (" + std::to_string(r.status) + ")");
    if (r.status != 200) throw HubError("the hub answered " + std::to_string(r.status) + " for " + repo_id);

    RevisionFiles rev;
    auto& files = rev.files;
    auto has = [&](std::string_view name) {
        return std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
    };
    try {
        auto j = nlohmann::json::parse(body);
        rev.commit = j.at("sha").get<std::string>();
        auto size_of = [&](const nlohmann::json& s) -> std::uint64_t {
            if (!with_sizes) return 0;
            const auto& size = s.contains("lfs") && s["lfs"].contains("size") ? s["lfs"]["size"] : s.at("size");
            return size.get<std::uint64_t>();
        };
        for (const auto& s : j.at("siblings")) {
            std::string name = s.at("rfilename").get<std::string>();
            if (is_valid_repo_file(name) && is_runtime_file(name)) files.emplace_back(name, size_of(s));
        }
        // A repository without the converted weights may still carry the
        // original layout, which the engine also reads.
        if (!has("model.bin"))
            for (const auto& s : j.at("siblings"))
                if (s.at("rfilename") == "model.safetensors") files.emplace_back("model.safetensors", size_of(s));
    } catch (const nlohmann::json::exception& e) {
        throw HubError("unreadable model information for " + repo_id + ": " + e.what());
    }
    if (!is_hex(rev.commit, 40)) throw HubError("the hub gave an invalid commit id for " + repo_id);
    for (const char* need : {"config.json", "tokenizer.json"})
        if (!has(need)) throw HubError("model " + repo_id + " has no " + need);
    if (!has("model.bin") && !has("model.safetensors"))
        throw HubError("model " + repo_id + " has no weights the engine can read (model.bin)");
    return rev;
}

}  // namespace

std::uint64_t runtime_download_size(const std::string& repo_id, const DownloadOptions& options) {
    repo_folder(fs::path("."), repo_id);  // validates the id
    if (!is_valid_revision(options.revision)) throw HubError("invalid revision: \"" + options.revision + "\"");
    std::uint64_t total = 0;
    for (const auto& f : revision_files(hub_base(options), repo_id, options, true).files) total += f.second;
    return total;
}

fs::path ensure_runtime_files(const std::string& repo_id, const DownloadOptions& options) {
    const fs::path cache = options.cache_dir.empty() ? default_cache_dir() : options.cache_dir;
    const fs::path repo_dir = repo_folder(cache, repo_id);  // validates the id
    if (!is_valid_revision(options.revision)) throw HubError("invalid revision: \"" + options.revision + "\"");
    if (auto snap = find_snapshot(cache, repo_id, options.revision); snap && has_runtime_files(*snap)) return *snap;

    const std::string base = hub_base(options);
    const RevisionFiles rev = revision_files(base, repo_id, options, false);
    const std::string& commit = rev.commit;
    std::vector<std::string> files;
    for (const auto& f : rev.files) files.push_back(f.first);

    std::error_code ec;
    const fs::path snapshot = repo_dir / "snapshots" / commit;
    for (const std::string& f : files) {
        if (fs::is_regular_file(snapshot / f, ec)) continue;
        FileInfo fi = head_file(base, repo_id, commit, f, options);
        download_file(base, repo_id, commit, fi, repo_dir, cache, options);
    }
    fs::create_directories(repo_dir / "refs", ec);
    if (options.revision != commit) write_atomically(repo_dir / "refs" / options.revision, commit);
    return snapshot;
}

}  // namespace whisper::hf
