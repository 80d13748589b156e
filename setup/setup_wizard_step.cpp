#include "setup/setup_wizard_step.h"

#include "setup/bg_whisper_download.h"
#include "setup/first_run_wizard.h"

namespace omb::setup {

void install_setup_wizard(app::OmbrixApp& app, PreloadHook preload) {
    SpeechDownloadSeams download_seams;
    download_seams.use_as_preload = std::move(preload);
    // One for the process: a later "Next →" supersedes an earlier download.
    auto download = std::make_shared<SpeechModelDownload>(app.tk(), app._bg_whisper_download, std::move(download_seams));
    app.run_steps.show_setup_wizard = [&app, download](int start_step) {
        FirstRunSeams seams;
        seams.get_setting = [&app](std::string_view key) { return app.data().get_setting(key); };
        seams.set_setting = [&app](std::string_view key, nlohmann::ordered_json value) {
            app._set_setting(key, std::move(value));
        };
        seams.start_speech_download = [download](const std::string& code) { download->start(code); };
        seams.logo_image = app._logo_100_img;
        seams.local_ai.robot_icon = app.icons().icon("robot", 20);
        return show_first_run_wizard(app.tk(), start_step, std::move(seams));
    };
}

}  // namespace omb::setup
