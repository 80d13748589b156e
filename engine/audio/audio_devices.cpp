#include "engine/audio/audio_devices.h"

#include "engine/audio/audio_capture.h"

#include <portaudio.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/log_sink.h"

namespace omb::engine {

namespace detail {
std::vector<AudioDevice> pick_input_devices(const std::vector<RawDevice>& all, int default_input) {
    std::vector<AudioDevice> out;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const RawDevice& d = all[i];
        if (d.max_input_channels < 1 || !seen.insert(d.name).second) continue;
        out.push_back({static_cast<int>(i), d.name, d.max_input_channels, static_cast<int>(i) == default_input});
    }
    return out;
}
}  // namespace detail

std::vector<AudioDevice> list_audio_devices() {
    // The shared session keeps ALSA's and JACK's start-up messages out of the log.
    std::shared_ptr<PortAudioSession> session;
    try {
        session = PortAudioSession::acquire();
    } catch (const std::exception&) {
        return {};
    }
    std::vector<detail::RawDevice> raw;
    int default_input = -1;
    try {
        default_input = Pa_GetDefaultInputDevice();
        const int n = Pa_GetDeviceCount();
        if (n < 0) throw std::runtime_error(Pa_GetErrorText(n));
        for (int i = 0; i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info) throw std::runtime_error("device " + std::to_string(i) + " has no information");
            raw.push_back({info->name ? info->name : "", info->maxInputChannels});
        }
    } catch (const std::exception& e) {
        platform::log_line(std::string("Fel vid enhetsuppräkning: ") + e.what());
    }
    return detail::pick_input_devices(raw, default_input);
}

}  // namespace omb::engine
