// The cache side of the hub client: names, validation, snapshot lookup.
#include "hf_hub.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace whisper::hf {
namespace fs = std::filesystem;
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}
bool alnum(char c) { return name_char(c) && c != '.' && c != '_' && c != '-'; }

bool valid_part(std::string_view p, std::size_t max_len) {
    if (p.empty() || p.size() > max_len) return false;
    for (char c : p) if (!name_char(c)) return false;
    return p.find("..") == std::string_view::npos;
}

bool is_hex(std::string_view s, std::size_t len) {
    if (s.size() != len) return false;
    for (char c : s) if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

fs::path default_cache_dir() {
    std::string v = env("HF_HUB_CACHE");
    if (!v.empty()) return v;
    v = env("HF_HOME");
    if (!v.empty()) return fs::path(v) / "hub";
    std::string home = env("HOME");
    return fs::path(home.empty() ? "/tmp" : home) / ".cache" / "huggingface" / "hub";
}

std::string default_endpoint() {
    std::string v = env("HF_ENDPOINT");
    while (!v.empty() && v.back() == '/') v.pop_back();
    return v.empty() ? "https://huggingface.co" : v;
}

bool is_valid_repo_id(std::string_view id) {
    auto slash = id.find('/');
    if (slash == std::string_view::npos || id.find('/', slash + 1) != std::string_view::npos) return false;
    for (std::string_view p : {id.substr(0, slash), id.substr(slash + 1)}) {
        if (!valid_part(p, 96) || !alnum(p.front()) || !alnum(p.back())) return false;
        if (p.find("--") != std::string_view::npos) return false;
    }
    return true;
}

bool is_valid_revision(std::string_view rev) { return valid_part(rev, 128) && rev.front() != '.' && rev.front() != '-'; }

bool is_valid_repo_file(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || !valid_part(part, 255)) return false;
        start = end + 1;
    }
    return true;
}

bool is_runtime_file(std::string_view name) {
    if (name == "config.json" || name == "preprocessor_config.json" || name == "model.bin" || name == "tokenizer.json")
        return true;
    return name.starts_with("vocabulary.") && name.size() > 11 && name.find('/') == std::string_view::npos;
}

fs::path repo_folder(const fs::path& cache, const std::string& repo_id) {
    if (!is_valid_repo_id(repo_id)) throw HubError("invalid model id: \"" + repo_id + "\" (expected ORG/NAME)");
    std::string folder = "models--" + repo_id;
    folder.replace(folder.find('/'), 1, "--");
    return cache / folder;
}

std::optional<fs::path> find_snapshot(const fs::path& cache, const std::string& repo_id, const std::string& revision) {
    if (!is_valid_revision(revision)) throw HubError("invalid revision: \"" + revision + "\"");
    fs::path repo = repo_folder(cache, repo_id);
    std::error_code ec;
    fs::path snaps = repo / "snapshots";
    if (is_hex(revision, 40) && fs::is_directory(snaps / revision, ec)) return snaps / revision;
    std::ifstream ref(repo / "refs" / revision);
    if (ref) {
        std::string commit;
        std::getline(ref, commit);
        while (!commit.empty() && std::isspace(static_cast<unsigned char>(commit.back()))) commit.pop_back();
        if (is_hex(commit, 40) && fs::is_directory(snaps / commit, ec)) return snaps / commit;
    }
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    for (auto it = fs::directory_iterator(snaps, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec) || !is_hex(it->path().filename().string(), 40)) continue;
        auto t = fs::last_write_time(it->path(), ec);
        if (!best || t > best_time) {
            best = it->path();
            best_time = t;
        }
    }
    return best;
}

bool has_runtime_files(const fs::path& snapshot) {
    std::error_code ec;
    auto ok = [&](const char* name) { return fs::is_regular_file(snapshot / name, ec); };  // follows links
    return ok("config.json") && ok("tokenizer.json") && (ok("model.bin") || ok("model.safetensors"));
}

}  // namespace whisper::hf
