// One loaded speech model per (id, device, compute type) for the whole
// process. A model takes 1-3 GB and seconds to load: the preload, recordings,
// imports and watch loops that want the same one share it, and a caller that
// finds a load of it running waits for that load instead of starting another.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/transcriber.h"

namespace omb::engine {

// The model of (id, device, compute type): the one already loaded while anyone
// still holds it, the result of a load in progress, or else `load()` run here.
// A failed load is not kept: every caller waiting for it gets its exception and
// the next call loads again. `*loaded_here` tells whether this call loaded it.
std::shared_ptr<const SpeechModel> shared_speech_model(
    const std::string& id, const std::string& device, const std::string& compute_type,
    const std::function<std::shared_ptr<const SpeechModel>()>& load, bool* loaded_here = nullptr);

// Forgets every kept model (a replaced loader must not hand out the old one's).
void clear_speech_model_cache();

}  // namespace omb::engine
