// The run sequence's setup-wizard slot: the first-run wizard over the app's
// settings, with the background speech-model download behind its "Next →".
#pragma once

#include <functional>
#include <memory>

#include "app/omb_app.h"
#include "engine/transcriber.h"

namespace omb::setup {

// What receives a downloaded speech model to preload (GUI thread); only a
// model whose model and language are still the engine's settings is handed on.
using PreloadHook = std::function<void(std::shared_ptr<engine::Transcriber>)>;

// Fills app.run_steps.show_setup_wizard.
void install_setup_wizard(app::OmbrixApp& app, PreloadHook preload = {});

}  // namespace omb::setup
