// The entries of a page's microphone selector and the one preselected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio_devices.h"

namespace omb::workspaces {

inline constexpr const char* kDefaultMark = "  \u2605";  // after the system default's name

struct MicChoice {
    std::vector<engine::AudioDevice> devices;  // in entry order; empty for the stand-in entries
    std::vector<std::string> entries;
    std::size_t selected = 0;
};

// What the preselection prefers before the default device.
struct MicPreference {
    std::string saved_name;   // a device name (no mark): the Consultation's remembered microphone
    std::string shown_entry;  // an entry text (with its mark): what another selector shows
};

// Without the engine: the one entry "(not available)". No device: "Default
// device". Otherwise one entry per device, the default one marked; preselected
// is the device named `saved_name`, else the entry equal to `shown_entry`,
// else the default device, else the first.
MicChoice choose_microphone(bool engine_loaded, const std::vector<engine::AudioDevice>& devices,
                            const MicPreference& prefer);

}  // namespace omb::workspaces
