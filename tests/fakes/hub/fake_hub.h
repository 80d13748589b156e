// A fake Hugging Face hub on 127.0.0.1 (free port): the model information,
// resolve and storage routes of the real hub, with the same metadata headers.
// It records every request so tests can check what was asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class FakeHub {
public:
    struct File {
        std::string content;
        bool large = false;  // stored as a large file: redirect to storage, SHA-256 ETag
    };
    struct Request {
        std::string method;
        std::string path;
        std::string range;  // the Range header, if any
    };
    // Misbehaviours, each applied to downloads of file content.
    struct Faults {
        std::int64_t cut_after = -1;      // close the connection after this many bytes, once
        std::int64_t stall_after = -1;    // stop sending (but keep the connection) after this many bytes
        bool ignore_range = false;        // answer ranges with the whole file
        bool corrupt = false;             // flip one byte of the content
    };

    FakeHub();
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    // Adds or replaces a repository at one commit (also its "main").
    void add_repo(const std::string& repo_id, const std::string& commit, std::map<std::string, File> files);
    void set_faults(const Faults& f);

    std::string endpoint() const;  // http://127.0.0.1:PORT
    std::vector<Request> requests() const;
    void clear_requests();

    static std::string sha256_hex(const std::string& data);
    static std::string git_sha1_hex(const std::string& data);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
