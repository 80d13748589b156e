// The keys of the settings object (nytt_items -> _settings) of the data file,
// each spelled here only. Every writer sets its key and saves the whole file;
// every reader takes its key with its own default (DataManager::setting_*).
#pragma once

#include <string_view>

#include "engine/llm/settings_keys.h"

namespace omb::app::settings_key {

inline constexpr std::string_view settings_object = "_settings";                // in nytt_items

// Read and written by the engine as well.
using omb::engine::settings_key::ai_consent;
using omb::engine::settings_key::claude_calls;
using omb::engine::settings_key::service_url;

inline constexpr std::string_view language = "language";                        // first-run wizard's language
inline constexpr std::string_view transcription_language = "transcription_language";
inline constexpr std::string_view setup_complete = "setup_complete";            // bool
inline constexpr std::string_view journal_format = "journal_format";            // format id
inline constexpr std::string_view llm_model = "llm_model";                      // local model tier
inline constexpr std::string_view llm_selected = "llm_selected";                // list of ticked models
inline constexpr std::string_view audio_device_name = "audio_device_name";
inline constexpr std::string_view audio_device_index = "audio_device_index";
inline constexpr std::string_view watch_folder = "watch_folder";                // Consultation
inline constexpr std::string_view journ_watch_folder = "journ_watch_folder";    // Interview
inline constexpr std::string_view dict_watch_folder = "dict_watch_folder";      // Dictation
inline constexpr std::string_view meet_watch_folder = "meet_watch_folder";      // Meetings
inline constexpr std::string_view webcert_url = "webcert_url";                  // sick-leave certificate service
inline constexpr std::string_view model_config_cache = "_model_config_cache";   // with "_cached_at"

}  // namespace omb::app::settings_key
