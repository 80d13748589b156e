#include "workspaces/mic_choice.h"

namespace omb::workspaces {

MicChoice choose_microphone(bool engine_loaded, const std::vector<engine::AudioDevice>& devices,
                            const MicPreference& prefer) {
    MicChoice c;
    if (!engine_loaded) {
        c.entries = {"(not available)"};
        return c;
    }
    if (devices.empty()) {
        c.entries = {"Default device"};
        return c;
    }
    c.devices = devices;
    for (const auto& d : devices) c.entries.push_back(d.is_default ? d.name + kDefaultMark : d.name);
    auto find = [&](auto pred) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (pred(i)) return i;
        return std::nullopt;
    };
    std::optional<std::size_t> pick;
    if (!prefer.saved_name.empty()) pick = find([&](std::size_t i) { return devices[i].name == prefer.saved_name; });
    if (!pick && !prefer.shown_entry.empty())
        pick = find([&](std::size_t i) { return c.entries[i] == prefer.shown_entry; });
    if (!pick) pick = find([&](std::size_t i) { return devices[i].is_default; });
    c.selected = pick.value_or(0);
    return c;
}

}  // namespace omb::workspaces
