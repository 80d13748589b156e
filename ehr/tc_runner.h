// The step runner: carries out a step list in the EHR, in order, and says
// what happened. A target that cannot be reached falls back to the step's
// chord; without one the run ends there. Text is pasted or a chord pressed
// under a heading only when the heading was reached.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "ehr/tc_control.h"
#include "ehr/tc_steps.h"
#include "ehr/tc_uia.h"

namespace omb::ehr {

struct RunOutcome {
    enum Kind { done, stopped, ended };
    Kind kind = done;
    int step = 0;  // 1-based: the step that stopped or ended the run
    std::vector<std::string> not_written;  // headings not found, in step order
};

struct RunContext {
    TCUIA* uia = nullptr;  // none: every named target falls back to its chord
    TcControl* control = nullptr;
    Clock* clock = nullptr;
    std::atomic<bool>* abort = nullptr;
    std::ostream* out = nullptr;
};

RunOutcome _tc_run_steps(const std::string& title, const std::vector<TcStep>& steps, const RunContext& ctx);

}  // namespace omb::ehr
