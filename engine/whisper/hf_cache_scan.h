// What the hub cache holds: one folder per repository directly under the
// root, "models--ORG--NAME". Only names are read, never the folders' contents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace whisper::hf {

// The repository id of a cache entry's name: "models--" stripped, the rest
// split once at the first "--" into owner and name, joined by "/". None for
// another name, or one without a second part.
std::optional<std::string> repo_id_from_folder(std::string_view folder_name);

struct CachedRepo {
    std::string id;
    std::filesystem::path folder;
};

// Every model entry of `root`, in directory order. A missing root is an empty
// cache; any other failure to read it throws HubError.
std::vector<CachedRepo> scan_cache(const std::filesystem::path& root);

// The model is in the cache with the files loading needs in its snapshot (an
// interrupted download's folder does not count). No network.
bool is_model_cached(const std::filesystem::path& root, const std::string& repo_id);

}  // namespace whisper::hf
