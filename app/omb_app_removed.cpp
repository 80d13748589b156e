// Operations of features that were taken out of the program. Nothing calls
// them; they stay so that an old caller gets a notice instead of a crash.
#include <iostream>

#include "app/omb_app.h"

namespace omb::app {

namespace {
void removed(const char* what) { std::cout << "  ℹ " << what << " finns inte längre i Ombrix" << std::endl; }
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
