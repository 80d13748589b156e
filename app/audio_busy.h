// Whether a recording or an audio import runs on any page. The workspace
// pages register the answer; with nothing registered the answer is false.
// GUI thread only.
#pragma once

#include <functional>

namespace omb::app {

inline std::function<bool()>& busy_with_audio_hook() {
    static std::function<bool()> hook;
    return hook;
}

inline bool busy_with_audio() { return busy_with_audio_hook() && busy_with_audio_hook()(); }

}  // namespace omb::app
