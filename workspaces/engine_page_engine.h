// The page seam filled with the engine's own objects: StreamingPipeline with
// the engine's parts, SummaryRouting over the engine settings, the local
// runtime's model list.
#pragma once

#include <memory>

#include "workspaces/page_engine.h"

namespace omb::app {
class OmbrixApp;
}

namespace omb::workspaces {

// `app` outlives every worker (the process ends with _exit). Call on the GUI thread.
std::shared_ptr<PageEngine> make_engine_page_engine(app::OmbrixApp& app);

// The GUI thread's copy of what routing workers read (settings, language):
// refreshed before each start, stop and import.
void refresh_routing_snapshot(app::OmbrixApp& app);

}  // namespace omb::workspaces
