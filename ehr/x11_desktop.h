// The real desktop for TCUIA: top-level windows from X11 (class, title,
// bounds) and synthetic pointer input through XTest. Started on first use.
#pragma once

#include <memory>
#include <string>

#include "ehr/tc_uia.h"

namespace omb::ehr {

// Opens the display (empty: $DISPLAY) and names what is missing.
UiaServices desktop_services(const std::string& display = "");
// A layer that opens the desktop the first time it is used.
std::shared_ptr<TCUIA> make_desktop_uia(bool verbose = true);

}  // namespace omb::ehr
