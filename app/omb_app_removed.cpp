// Operations of features that were taken out of the program. Nothing calls
// them; they stay so that an old caller gets a notice instead of a crash.

#include "app/omb_app.h"
#include "platform/log_sink.h"

namespace omb::app {

namespace {
void removed(const char* what) { platform::log_line(std::string("  ℹ ") + what + " finns inte längre i Ombrix"); }
}  // namespace

void OmbrixApp::_run_nytt_template() { removed("Mallar"); }
void OmbrixApp::_run_med_ordination() { removed("Läkemedelsordination"); }
void OmbrixApp::_run_multi_ordination() { removed("Flera ordinationer"); }

bool OmbrixApp::_action_recept() {
    removed("Recept");
    return false;
}

bool OmbrixApp::_action_recept_m() {
    removed("Recept (flera)");
    return false;
}

std::pair<std::string, std::string> OmbrixApp::_match_medication(const std::string&) const { return {}; }

}  // namespace omb::app
