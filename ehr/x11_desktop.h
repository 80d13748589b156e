// The real desktop for TCUIA: top-level windows from X11 (class, title,
// bounds) and synthetic pointer input through XTest. Started on first use.
#pragma once

#include <memory>
#include <string>

#include "ehr/tc_uia.h"
#include "ehr/tc_wait.h"

namespace omb::ehr {

// Opens the display (empty: $DISPLAY) and names what is missing.
UiaServices desktop_services(const std::string& display = "");
// A layer that opens the desktop the first time it is used.
std::shared_ptr<TCUIA> make_desktop_uia(bool verbose = true);
// The polling waits over the desktop, opened the first time they are used.
std::shared_ptr<TCWaiter> make_desktop_waiter(double poll_interval = 0.15, bool verbose = true);

}  // namespace omb::ehr
