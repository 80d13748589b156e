// The input devices the pages offer as microphones.
#pragma once

#include <string>
#include <vector>

namespace omb::engine {

struct AudioDevice {
    int index = 0;        // position in the capture library's full device list
    std::string name;
    int channels = 0;     // largest number of input channels
    bool is_default = false;
};

// Every input device in the capture library's order, each name once (the
// first of a microphone seen under several host interfaces). Empty when the
// capture library cannot start.
std::vector<AudioDevice> list_audio_devices();

namespace detail {
struct RawDevice {
    std::string name;
    int max_input_channels = 0;
};
std::vector<AudioDevice> pick_input_devices(const std::vector<RawDevice>& all, int default_input);
}  // namespace detail

}  // namespace omb::engine
