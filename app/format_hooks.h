// The journal format is chosen in two places, the Consultation page's menu and
// the Settings page's card; each shows what the other chose through these.
// Empty: that page is not there.
#pragma once

#include <functional>
#include <string>

namespace omb::app {

struct FormatHooks {
    // The Consultation page's menu shows the format `id`; GUI thread.
    std::function<void(const std::string& id)> show_in_consultation;
    // The Settings page's card shows the format `id`; GUI thread.
    std::function<void(const std::string& id)> show_in_settings;
};

inline FormatHooks& format_hooks() {
    static FormatHooks hooks;
    return hooks;
}

}  // namespace omb::app
