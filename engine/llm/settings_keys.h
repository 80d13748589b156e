// The keys of the program's settings object that the engine reads or writes
// itself; the app's list of keys (app/settings_keys.h) takes these from here.
#pragma once

#include <string_view>

namespace omb::engine::settings_key {

inline constexpr std::string_view ai_consent = "ai_consent";    // "cloud", "local" or ""
inline constexpr std::string_view service_url = "service_url";  // online service's base address
inline constexpr std::string_view claude_calls = "claude_calls";  // cloud notes counted

}  // namespace omb::engine::settings_key
