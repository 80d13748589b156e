// The transcription-language controls in a page's card header: the dropdown
// of installed languages, "add language:" and the gear that opens Settings.
#pragma once

#include <string>

namespace omb::app {
class OmbrixApp;
}

namespace omb::workspaces {

// Packs the controls at the right of `header` (none when every language is
// installed) and registers the page's dropdown with the language switch.
void build_language_controls(app::OmbrixApp& app, const std::string& prefix, const std::string& header);

}  // namespace omb::workspaces
