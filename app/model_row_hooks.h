// The model checkbox row between the pages that own it and those that change
// what it lists: the Consultation page registers its refresh here; the
// Settings page and the wizards call it after an install or a clean-up. The
// program registers the names the row shows for known local models.
#pragma once

#include <functional>
#include <string>

namespace omb::app {

struct ModelRowHooks {
    // Lists the local models again and rebuilds the row. Any thread. Empty
    // until the Consultation page is built.
    std::function<void()> refresh_model_row;
    // A local model's display name, or "" for none (the name itself is shown).
    std::function<std::string(const std::string& model)> model_display_name;
};

ModelRowHooks& model_row_hooks();

}  // namespace omb::app
