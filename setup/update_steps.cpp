#include "setup/update_steps.h"

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "platform/log_sink.h"
#include "setup/leftover_cleanup.h"
#include "setup/remote_config.h"
#include "setup/settings_page.h"
#include "setup/update_controller.h"
#include "setup/version_check.h"

namespace omb::setup {

using ojson = nlohmann::ordered_json;

std::shared_ptr<UpdateController> install_update_steps(app::OmbrixApp& app, InstanceLock& lock,
                                                       std::function<void(const std::string& id)> set_cloud_model_id) {
    auto controller = std::make_shared<UpdateController>(app, service_base(app.data().settings()));
    app.run_steps.apply_remote_model_config = [&app, set_cloud_model_id] {
        const ojson& settings = app.data().settings();
        const std::string base = service_base(settings);
        RemoteConfigIo io;
        io.stored = app.data().get_setting(app::settings_key::model_config_cache, ojson::object());
        if (!base.empty()) io.fetch = [base] { return fetch_models(base, app::APP_VERSION); };
        else io.fetch = []() -> ojson { throw std::runtime_error("ingen serveradress inställd"); };
        io.store = [&app](const ojson& cache) { app._set_setting(app::settings_key::model_config_cache, cache); };
        io.say = [](const std::string& line) { platform::log_line(line); };
        ModelTargets targets;
        targets.set_cloud_model_id = set_cloud_model_id;
        targets.engine_loaded = app::has_transcribe();
        targets.set_engine = [](const std::string& key, const std::string& value) {
            app::TRANSCRIBE_CONFIG().set(key, value);
        };
        targets.transcription_language =
            app.data().setting_text(app::settings_key::transcription_language, app::APP_LANG);
        apply_remote_model_config(io, targets);
    };
    app.run_steps.check_version_async = [controller, &app] {
        controller->set_base_url(service_base(app.data().settings()));
        controller->when_window_shown([controller] { controller->report_last_update(); });
        controller->_check_version_async();
    };
    app.run_steps.cleanup_leftover_files = [&lock] {
        _cleanup_leftover_files(lock, "", [](const std::string& line) { platform::log_line(line); });
    };
    return controller;
}

void connect_version_card(app::OmbrixApp& app, SettingsPage& page,
                          const std::shared_ptr<UpdateController>& controller) {
    page.start_upgrade = [controller] { controller->_start_upgrade(); };
    page.version_check = [&app, controller](const VersionCard& card) {
        VersionCardView view;
        view.set_status = [&app, var = card.status_var](const std::string& text) { app.tk().set_var(var, text); };
        view.show_upgrade_button = [&app, btn = card.upgrade_btn](const std::string& text) {
            if (btn.empty() || !app.tk().exists(btn)) return;
            app.tk().configure(btn, {"-text", text});
            app.tk().call({"pack", btn, "-side", "left"});
        };
        view.hide_upgrade_button = [&app, btn = card.upgrade_btn] {
            if (!btn.empty()) app.tk().try_call({"pack", "forget", btn});
        };
        controller->_check_now(view);
    };
}

}  // namespace omb::setup
