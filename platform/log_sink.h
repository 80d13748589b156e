// The one way a console line is written. Each line reaches the standard stream
// as a single write under one lock, so lines from several threads never mix
// mid-line, on the console or in the debug log that copies both streams.
#pragma once

#include <string_view>

namespace omb::platform {

enum class LogStream { out, err };

// Writes `line` and a line feed to standard output (or standard error).
// Output still buffered in the C and C++ streams is flushed first, so lines
// keep their order with writers that do not come through here.
void log_line(std::string_view line, LogStream stream = LogStream::out);

}  // namespace omb::platform
