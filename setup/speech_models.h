// Speech models in the hub cache as the Settings card sees them: which are
// installed, which languages use each, and uninstalling one. No Tk.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace omb::setup {

struct InstalledSpeechModel {
    std::string id;                // "ORG/NAME"
    std::filesystem::path folder;  // its folder under the cache root
    bool complete = false;         // the snapshot holds what loading needs
};

// The cache's speech models: entries whose lower-cased name contains
// "whisper", in directory order, complete or not. Empty when the root cannot
// be read (`why` tells why, when given).
std::vector<InstalledSpeechModel> list_installed_whisper(const std::filesystem::path& root, std::string* why = nullptr);

// A non-empty id listed above with its files complete. An interrupted
// download's folder is not installed: Download resumes it.
bool is_speech_model_installed(const std::vector<InstalledSpeechModel>& listed, std::string_view id);

// Model id -> the sorted names of the languages whose pack names it as
// whisper_model, whisper_model_large or whisper_model_fallback. `packs`:
// each language's display name and pack.
std::map<std::string, std::vector<std::string>> speech_model_languages(
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& packs);

struct UninstallResult {
    bool ok = false;
    std::string error;
};

// Deletes the model's own folder under `root` and nothing else: a folder that
// is a link is refused, and links inside it are removed, not followed.
// Refused while a download of that model runs.
UninstallResult uninstall_speech_model(const std::filesystem::path& root, const std::string& id);

}  // namespace omb::setup
