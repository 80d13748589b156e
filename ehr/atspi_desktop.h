// The desktop over the accessibility bus: top-level windows and their
// controls from AT-SPI, window classes and the front window from X11, and
// XTest input. This is the program's backend; the in-memory one is for tests.
#pragma once

#include <memory>
#include <string>

#include "ehr/cal_services.h"
#include "ehr/tc_uia.h"
#include "ehr/tc_wait.h"

namespace omb::ehr {

// Opens the display (empty: $DISPLAY) and the accessibility bus, naming what
// is missing. Without a bus the windows are still listed, their controls not.
UiaServices atspi_services(const std::string& display = "");
// The calendar's services with its controls read over the accessibility bus.
CalendarServices atspi_calendar_services(const std::string& display = "");
// The layer and the waits, each opening the services the first time it is used.
std::shared_ptr<TCUIA> make_atspi_uia(bool verbose = true);
std::shared_ptr<TCWaiter> make_atspi_waiter(double poll_interval = 0.15, bool verbose = true);

}  // namespace omb::ehr
