// The later steps of OmbrixApp::run that other subsystems provide. The
// program fills them before run; an empty slot takes the default named on it.
#pragma once

#include <functional>

namespace omb::app {

struct RunSteps {
    // The first-run wizard, modal, from step `start_step`; returns whether it
    // was completed. Empty: a notice, and the program goes on unset-up.
    std::function<bool(int start_step)> show_setup_wizard;
    // Applies the remote speech-model configuration. Empty: nothing.
    std::function<void()> apply_remote_model_config;
    // The start-up health check; false abandons start-up. Empty: passes.
    std::function<bool()> verify_setup;
    // Starts the background version check. Empty: nothing.
    std::function<void()> check_version_async;
    // Removes files left over from earlier runs. Empty: nothing.
    std::function<void()> cleanup_leftover_files;
};

}  // namespace omb::app
