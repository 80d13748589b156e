// What the window hands to the engine, registered by the program when the
// engine is linked in (tests may register stand-ins). Empty: no engine.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace omb::app {

struct EngineHooks {
    std::function<void(std::string_view code)> set_language;
    std::function<void(std::string_view format_id)> set_journal_format;
    std::function<std::string(std::string_view lang)> default_format;  // of a language
};

EngineHooks& engine_hooks();

}  // namespace omb::app
