#include "setup/speech_models.h"

#include "engine/whisper/hf_cache_scan.h"
#include "engine/whisper/hf_hub.h"
#include "platform/utf8.h"
#include "setup/model_jobs.h"

#include <algorithm>
#include <set>

namespace omb::setup {
namespace fs = std::filesystem;

std::vector<InstalledSpeechModel> list_installed_whisper(const fs::path& root, std::string* why) {
    std::vector<InstalledSpeechModel> out;
    try {
        for (const auto& r : whisper::hf::scan_cache(root)) {
            if (utf8_lower(r.folder.filename().string()).find("whisper") == std::string::npos) continue;
            out.push_back({r.id, r.folder, whisper::hf::is_model_cached(root, r.id)});
        }
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        out.clear();
    }
    return out;
}

bool is_speech_model_installed(const std::vector<InstalledSpeechModel>& listed, std::string_view id) {
    if (id.empty()) return false;
    return std::any_of(listed.begin(), listed.end(), [&](const auto& m) { return m.id == id && m.complete; });
}

std::map<std::string, std::vector<std::string>> speech_model_languages(
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& packs) {
    std::map<std::string, std::set<std::string>> sets;
    for (const auto& [name, pack] : packs)
        for (const char* key : {"whisper_model", "whisper_model_large", "whisper_model_fallback"}) {
            auto it = pack.find(key);
            if (it != pack.end() && it->is_string() && !it->get<std::string>().empty()) sets[*it].insert(name);
        }
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [id, names] : sets) out[id] = {names.begin(), names.end()};
    return out;
}

UninstallResult uninstall_speech_model(const fs::path& root, const std::string& id) {
    fs::path folder;
    try {
        folder = whisper::hf::repo_folder(root, id);  // validates the id: one plain name under the root
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
    if (ModelJobs::shared().running("hf:" + id)) return {false, id + " is downloading"};
    std::error_code ec;
    const auto st = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(st)) return {false, folder.string() + " does not exist"};
    if (!fs::is_directory(st)) return {false, folder.string() + " is not a folder"};
    fs::remove_all(folder, ec);  // removes links themselves, never what they point to
    if (ec) return {false, ec.message()};
    return {true, ""};
}

}  // namespace omb::setup
