#include "fake_hub.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>

namespace fakes {
namespace {

std::string digest(const EVP_MD* md, const std::string& prefix, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, prefix.data(), prefix.size());
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    static const char* h = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
        hex += h[out[i] >> 4];
        hex += h[out[i] & 15];
    }
    return hex;
}

}  // namespace

std::string FakeHub::sha256_hex(const std::string& data) { return digest(EVP_sha256(), "", data); }
std::string FakeHub::git_sha1_hex(const std::string& data) {
    std::string head = "blob " + std::to_string(data.size());
    head.push_back('\0');
    return digest(EVP_sha1(), head, data);
}

struct FakeHub::Impl {
    struct Repo {
        std::string commit;
        std::map<std::string, File> files;
    };
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mu;
    std::map<std::string, Repo> repos;
    std::map<std::string, std::string> blobs;  // sha256 -> content of large files
    std::vector<Request> log;
    Faults faults;
    bool cut_done = false;
    std::condition_variable stop_cv;
    bool stopping = false;

    void record(const httplib::Request& req) {
        std::lock_guard<std::mutex> l(mu);
        log.push_back({req.method, req.path, req.get_header_value("Range")});
    }

    const Repo* repo(const std::string& id, const std::string& rev) {
        auto it = repos.find(id);
        if (it == repos.end()) return nullptr;
        if (rev != "main" && rev != it->second.commit) return nullptr;
        return &it->second;
    }

    // Serves `content` with ranges and the configured faults.
    void serve(const httplib::Request& req, httplib::Response& res, std::string content) {
        Faults f;
        {
            std::lock_guard<std::mutex> l(mu);
            f = faults;
            if (f.cut_after >= 0 && cut_done) f.cut_after = -1;
        }
        if (f.corrupt && !content.empty()) content[content.size() / 2] ^= 0x5a;
        auto body = std::make_shared<std::string>(std::move(content));
        res.set_header("Accept-Ranges", "bytes");
        // Writes body[offset, offset+length) in pieces, with the faults.
        auto provide = [this, body, f](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= body->size()) return false;
            std::size_t n = std::min<std::size_t>({length, std::size_t(4096), body->size() - offset});
            auto abs = static_cast<std::int64_t>(offset);
            if (f.cut_after >= 0 && abs + static_cast<std::int64_t>(n) > f.cut_after) {
                std::size_t part = f.cut_after > abs ? static_cast<std::size_t>(f.cut_after - abs) : 0;
                if (part) sink.write(body->data() + offset, part);
                std::lock_guard<std::mutex> l(mu);
                cut_done = true;
                return false;  // drops the connection
            }
            if (f.stall_after >= 0 && abs + static_cast<std::int64_t>(n) > f.stall_after) {
                std::size_t part = f.stall_after > abs ? static_cast<std::size_t>(f.stall_after - abs) : 0;
                if (part) sink.write(body->data() + offset, part);
                std::unique_lock<std::mutex> l(mu);
                stop_cv.wait_for(l, std::chrono::seconds(30), [this] { return stopping; });
                return false;
            }
            sink.write(body->data() + offset, n);
            return true;
        };
        if (f.ignore_range && req.has_header("Range")) {
            // Streamed without a length, the server cannot apply the range: a full answer.
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream",
                                             [body, provide, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                                                 if (sent >= body->size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::size_t n = std::min<std::size_t>(body->size() - sent, 4096);
                                                 if (!provide(sent, n, sink)) return false;
                                                 sent += n;
                                                 return true;
                                             });
            return;
        }
        // httplib answers a Range request with 206 and the asked part.
        res.set_content_provider(body->size(), "application/octet-stream", provide);
    }
};

FakeHub::FakeHub() : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->server;
    Impl* im = impl_.get();
    s.Get(R"(/api/models/([^/]+/[^/]+)/revision/([^/]+))", [im](const httplib::Request& req, httplib::Response& res) {
        im->record(req);
        std::lock_guard<std::mutex> l(im->mu);
        const Impl::Repo* r = im->repo(req.matches[1], req.matches[2]);
        if (!r) {
            res.status = 404;
            res.set_content(R"({"error":"Repository not found"})", "application/json");
            return;
        }
        nlohmann::json j;
        j["id"] = std::string(req.matches[1]);
        j["sha"] = r->commit;
        j["siblings"] = nlohmann::json::array();
        // With blobs=true the real hub adds each file's size (and, for large
        // files, their storage record).
        const bool blobs = req.has_param("blobs") && req.get_param_value("blobs") == "true";
        for (const auto& [name, f] : r->files) {
            nlohmann::json e = {{"rfilename", name}};
            if (blobs) {
                e["size"] = f.content.size();
                if (f.large) e["lfs"] = {{"sha256", sha256_hex(f.content)}, {"size", f.content.size()}};
            }
            j["siblings"].push_back(e);
        }
        res.set_content(j.dump(), "application/json");
    });
    auto resolve = [im](const httplib::Request& req, httplib::Response& res) {
        im->record(req);
        std::string content, sha, commit;
        bool large = false;
        {
            std::lock_guard<std::mutex> l(im->mu);
            const Impl::Repo* r = im->repo(req.matches[1], req.matches[2]);
            auto it = r ? r->files.find(req.matches[3]) : decltype(r->files.end()){};
            if (!r || it == r->files.end()) {
                res.status = 404;
                res.set_header("X-Error-Code", "EntryNotFound");
                return;
            }
            content = it->second.content;
            large = it->second.large;
            commit = r->commit;
        }
        res.set_header("X-Repo-Commit", commit);
        if (large) {
            sha = sha256_hex(content);
            {
                std::lock_guard<std::mutex> l(im->mu);
                im->blobs[sha] = content;
            }
            res.status = 302;
            res.set_header("Location", "http://127.0.0.1:" + std::to_string(im->port) + "/storage/" + sha);
            res.set_header("X-Linked-Etag", "\"" + sha + "\"");
            res.set_header("X-Linked-Size", std::to_string(content.size()));
            res.set_header("ETag", "\"" + git_sha1_hex("pointer " + sha) + "\"");
            return;
        }
        res.set_header("ETag", "\"" + git_sha1_hex(content) + "\"");
        if (req.method == "HEAD") {
            res.status = 200;
            res.set_header("Content-Length", std::to_string(content.size()));
            return;
        }
        im->serve(req, res, content);
    };
    const char* resolve_pattern = R"(/([^/]+/[^/]+)/resolve/([^/]+)/(.+))";
    s.Get(resolve_pattern, resolve);
    s.Get(R"(/storage/([0-9a-f]{64}))", [im](const httplib::Request& req, httplib::Response& res) {
        im->record(req);
        std::string content;
        {
            std::lock_guard<std::mutex> l(im->mu);
            auto it = im->blobs.find(req.matches[1]);
            if (it == im->blobs.end()) {
                res.status = 404;
                return;
            }
            content = it->second;
        }
        im->serve(req, res, content);
    });
    // httplib answers HEAD through the GET handlers; the resolve handler sees
    // the method and leaves the body out.
    im->port = s.bind_to_any_port("127.0.0.1");
    im->thread = std::thread([im] { im->server.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHub::~FakeHub() {
    {
        std::lock_guard<std::mutex> l(impl_->mu);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeHub::add_repo(const std::string& repo_id, const std::string& commit, std::map<std::string, File> files) {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->repos[repo_id] = {commit, std::move(files)};
}

void FakeHub::set_faults(const Faults& f) {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->faults = f;
    impl_->cut_done = false;
}

std::string FakeHub::endpoint() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<FakeHub::Request> FakeHub::requests() const {
    std::lock_guard<std::mutex> l(impl_->mu);
    return impl_->log;
}

void FakeHub::clear_requests() {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->log.clear();
}

}  // namespace fakes
