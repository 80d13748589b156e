// What the window hands to the engine, registered by the program when the
// engine is linked in (tests may register stand-ins). Empty: no engine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::app {

struct EngineHooks {
    std::function<void(std::string_view code)> set_language;
    std::function<void(std::string_view format_id)> set_journal_format;
    std::function<std::string(std::string_view lang)> default_format;  // of a language
    // Every heading of every journal format of the catalogue: a note written in
    // any of them keeps its headings when its text is read back.
    std::function<std::vector<std::string>()> format_headings;
};

EngineHooks& engine_hooks();

}  // namespace omb::app
