// The run sequence's health check on the application: find what is missing,
// and when something is, the recovery dialog (Back runs the first-run wizard
// from its second step and then the check again). GUI thread.
#pragma once

namespace omb::app {
class OmbrixApp;
}

namespace omb::setup {

// True to go on with start-up; false ends it.
bool verify_setup(app::OmbrixApp& app);

}  // namespace omb::setup
