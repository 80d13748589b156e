// The remote model configuration: which cloud model id, default local model
// and speech model the maker's service recommends, kept for a week in the
// settings (`_model_config_cache` with `_cached_at`) and applied to the
// engine settings at start-up. GUI thread; the request waits at most 5 s.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace omb::setup {

inline constexpr int _MODELS_CACHE_DAYS = 7;

using Clock = std::chrono::system_clock;

// Local time as ISO 8601 without a zone: 2025-03-14T09:30:12.345678.
std::string iso_local(Clock::time_point t);
// The reverse (also "YYYY-MM-DD" and a space for the "T"); nullopt when unreadable.
std::optional<Clock::time_point> parse_iso_local(const std::string& text);
// Whole days from `cached_at` to `now`, rounded down (negative in the
// future); nullopt when `cached_at` cannot be read.
std::optional<long long> cache_age_days(const std::string& cached_at, Clock::time_point now);

struct RemoteConfigIo {
    nlohmann::ordered_json stored;  // the settings' _model_config_cache (any type)
    // GET /models; throws with the reason. Empty: there is no service address.
    std::function<nlohmann::ordered_json()> fetch;
    std::function<void(const nlohmann::ordered_json& cache)> store;  // sets the setting and saves
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<void(const std::string& line)> say;
};

struct ModelTargets {
    std::function<void(const std::string& id)> set_cloud_model_id;  // claude-haiku's API id
    bool engine_loaded = false;
    std::function<void(const std::string& key, const std::string& value)> set_engine;  // TRANSCRIBE_CONFIG
    std::string transcription_language;  // the setting, else the start-up language
};

// Fetches unless the stored reply is fresh, stores a fetched one, and applies
// the reply to use (fetched, else a stored one holding cloud_llm). Ids that
// the runtime or the hub would not accept are skipped with a warning line.
void apply_remote_model_config(const RemoteConfigIo& io, const ModelTargets& targets);

}  // namespace omb::setup
