// The engine as the program's loader sees it: one call that prepares the
// engine and hands back its default settings.
#pragma once

#include <nlohmann/json.hpp>

namespace omb::engine {

// Returns a copy of DEFAULT_CONFIG; throws when the engine cannot be used.
nlohmann::ordered_json import_engine();

}  // namespace omb::engine
