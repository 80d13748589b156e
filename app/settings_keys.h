// The keys of the settings object (nytt_items -> _settings) of the data file.
// Every writer sets its key and saves the whole file; every reader takes its
// key with its own default.
#pragma once

#include <string_view>

namespace omb::app::settings_key {

inline constexpr std::string_view language = "language";                        // first-run wizard's language
inline constexpr std::string_view transcription_language = "transcription_language";
inline constexpr std::string_view setup_complete = "setup_complete";            // bool
inline constexpr std::string_view ai_consent = "ai_consent";                    // "cloud", "local" or ""
inline constexpr std::string_view journal_format = "journal_format";            // format id
inline constexpr std::string_view llm_model = "llm_model";                      // local model tier
inline constexpr std::string_view llm_selected = "llm_selected";                // list of ticked models
inline constexpr std::string_view claude_calls = "claude_calls";                // cloud notes counted
inline constexpr std::string_view audio_device_name = "audio_device_name";
inline constexpr std::string_view audio_device_index = "audio_device_index";
inline constexpr std::string_view watch_folder = "watch_folder";                // Consultation
inline constexpr std::string_view journ_watch_folder = "journ_watch_folder";    // Interview
inline constexpr std::string_view dict_watch_folder = "dict_watch_folder";      // Dictation
inline constexpr std::string_view meet_watch_folder = "meet_watch_folder";      // Meetings
inline constexpr std::string_view model_config_cache = "_model_config_cache";   // with "_cached_at"

}  // namespace omb::app::settings_key
