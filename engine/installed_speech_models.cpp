#include "engine/installed_speech_models.h"

#include "engine/whisper/hf_cache_scan.h"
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
        // The hub layer's one id rule, so this list and the health check agree.
        const auto id = whisper::hf::repo_id_from_folder(name);
        if (!id || id->front() == '/' || id->back() == '/') continue;
        ids.insert(*id);
    }
    return ids;
}

std::set<std::string> _list_installed_whisper_models() { return _list_installed_whisper_models(_get_hf_cache_dir()); }

}  // namespace omb::engine
