// One transcribed stretch of speech, as the recogniser hands it on and the
// note writers read it.
#pragma once

#include <string>
#include <vector>

namespace omb::engine {

struct Segment {
    double start = 0.0;  // seconds
    double end = 0.0;
    std::string text;
    std::string speaker;  // empty: not known
};

using Segments = std::vector<Segment>;

}  // namespace omb::engine
