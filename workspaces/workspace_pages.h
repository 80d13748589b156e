// Puts the four workspace pages into the window, and what the program hands
// the rest of the app from the format catalogue.
#pragma once

#include <string>
#include <vector>

#include "workspaces/audio_import.h"
#include "workspaces/consultation_page.h"
#include "workspaces/workspace_page.h"

namespace omb::workspaces {

// Sets the Consultation, Interview, Dictation and Meetings pages at their
// places, each Import audio button running the page's import.
void add_workspace_pages(app::OmbrixApp& app, const WorkspaceServices& services = {},
                         const ImportServices& imports = {});

// Every heading of every format in the catalogue.
std::vector<std::string> catalogue_headings();

}  // namespace omb::workspaces
