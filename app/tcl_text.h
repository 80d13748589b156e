// Text handed out by Tcl may still be in Tcl's internal form: characters
// outside the Basic Multilingual Plane as two 3-byte surrogate halves, and NUL
// as the bytes C0 80. JSON writers reject both.
#pragma once

#include <string>
#include <string_view>

namespace omb::app {

// Real UTF-8: surrogate pairs joined, C0 80 turned into NUL, anything else
// that is not valid UTF-8 replaced by U+FFFD. Valid UTF-8 is returned as is.
std::string utf8_from_tcl(std::string_view s);

}  // namespace omb::app
