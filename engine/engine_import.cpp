#include "engine/engine_import.h"

#include <stdexcept>

#include "engine/omb_transcribe_config.h"

namespace omb::engine {

nlohmann::ordered_json import_engine() {
    const auto& config = DEFAULT_CONFIG();
    // The loader copies the settings into the working copy; a record without
    // the speech model would leave the recogniser with nothing to load.
    if (!config.is_object() || !config.contains("model") || !config["model"].is_string())
        throw std::runtime_error("engine settings without a speech model");
    return config;
}

}  // namespace omb::engine
