// Fills the run sequence's remote-configuration, version-check and clean-up
// slots of `app`.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace omb::app {
class OmbrixApp;
}

namespace omb::setup {

class InstanceLock;
class UpdateController;

// `set_cloud_model_id` receives the cloud model's API id from the remote
// configuration (empty: it is not applied). Returns the controller the
// Settings page's version card uses.
std::shared_ptr<UpdateController> install_update_steps(
    app::OmbrixApp& app, InstanceLock& lock, std::function<void(const std::string& id)> set_cloud_model_id = {});

class SettingsPage;

// Gives the Settings page's version card its check and its upgrade button.
void connect_version_card(app::OmbrixApp& app, SettingsPage& page,
                          const std::shared_ptr<UpdateController>& controller);

}  // namespace omb::setup
