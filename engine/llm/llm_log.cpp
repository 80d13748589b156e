#include "engine/llm/llm_log.h"

#include <cstdio>

#include "platform/log_sink.h"

namespace omb::engine {

void llm_log(const std::string& line) { platform::log_line(line); }

std::string fixed1(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace omb::engine
