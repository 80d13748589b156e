// The calendar's services on the X11 desktop: windows by id with their
// owning process, activation, XTest keys and pointer.
#pragma once

#include <string>

#include "ehr/cal_services.h"

namespace omb::ehr {

// Empty display: $DISPLAY. Services that could not be opened stay empty.
CalendarServices calendar_desktop_services(const std::string& display = "");

}  // namespace omb::ehr
