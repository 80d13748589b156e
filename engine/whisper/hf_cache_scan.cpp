#include "hf_cache_scan.h"

#include "hf_hub.h"

namespace whisper::hf {
namespace fs = std::filesystem;

std::optional<std::string> repo_id_from_folder(std::string_view name) {
    constexpr std::string_view prefix = "models--";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto sep = name.find("--");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string id(name.substr(0, sep));
    id += '/';
    id += name.substr(sep + 2);
    return id;
}

std::vector<CachedRepo> scan_cache(const fs::path& root) {
    std::vector<CachedRepo> out;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return out;
        throw HubError("cannot read the model cache " + root.string() + ": " + ec.message());
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw HubError("cannot read the model cache " + root.string() + ": " + ec.message());
        if (auto id = repo_id_from_folder(it->path().filename().string())) out.push_back({*id, it->path()});
    }
    return out;
}

bool is_model_cached(const fs::path& root, const std::string& repo_id) {
    if (!is_valid_repo_id(repo_id)) return false;
    auto snap = find_snapshot(root, repo_id);
    return snap && has_runtime_files(*snap);
}

}  // namespace whisper::hf
