// Console lines of the note writers. Whole lines, never interleaved between
// threads; standard output is the debug log's source.
#pragma once

#include <string>

namespace omb::engine {

void llm_log(const std::string& line);

// "{:.1f}" as the log lines print seconds.
std::string fixed1(double value);

}  // namespace omb::engine
