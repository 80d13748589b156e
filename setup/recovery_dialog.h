// The recovery dialog of the start-up health check: one row per missing
// component, each repaired at once by its fixer; Continue once every row has
// finished, Back to the first-run wizard, closing it quits. Modal; GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setup/health_check.h"
#include "setup/recovery_fixers.h"
#include "tk/interp.h"

namespace omb::setup {

enum class RecoveryResult { continue_on, back, quit };

struct RecoveryDialogSeams {
    UiText text;
    std::function<void(const std::string&)> log;
    // A Tk image of the named icon at `size` px, "" when there is none.
    std::function<std::string(const std::string& name, int size)> icon;
    std::string logo_48, logo_100;  // Tk images, "" when there are none
    std::shared_ptr<const FixerSeams> fixers;
    double time_scale = 1.0;        // > 1 runs the fixers' delays faster (tests)
};

inline constexpr const char* kRecoveryTop = ".omb_recovery";

// Blocks until the dialog is gone (a nested event loop).
RecoveryResult show_recovery_dialog(tk::Interp& tk, const std::vector<Issue>& issues, RecoveryDialogSeams seams);

}  // namespace omb::setup
