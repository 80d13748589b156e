#include "engine/installed_speech_models.h"

#include "engine/whisper/hf_hub.h"
#include "platform/utf8.h"

namespace omb::engine {

namespace fs = std::filesystem;

fs::path _get_hf_cache_dir() { return whisper::hf::default_cache_dir(); }

std::set<std::string> _list_installed_whisper_models(const fs::path& cache_dir) {
    std::set<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(cache_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code dir_ec;
        if (name.rfind("models--", 0) != 0 || !it->is_directory(dir_ec)) continue;
        if (utf8_lower(name).find("whisper") == std::string::npos) continue;
        for (std::size_t at; (at = name.find("models--")) != std::string::npos;) name.erase(at, 8);
        const std::size_t cut = name.find("--");
        if (cut == std::string::npos) continue;
        const std::string org = name.substr(0, cut), rest = name.substr(cut + 2);
        if (org.empty() || rest.empty()) continue;
        ids.insert(org + "/" + rest);
    }
    return ids;
}

std::set<std::string> _list_installed_whisper_models() { return _list_installed_whisper_models(_get_hf_cache_dir()); }

}  // namespace omb::engine
