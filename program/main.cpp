// The program's entry: start-up, the debug log, then OmbrixApp and its run.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "app/debug_log.h"
#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "engine/engine_import.h"
#include "engine/engine_language_state.h"
#include "engine/notes/omb_formats.h"
#include "app/ehr_hooks.h"
#include "app/format_hooks.h"
#include "ehr/atspi_desktop.h"
#include "tk/interp.h"
#include "platform/log_sink.h"
#include "app/audio_busy.h"
#include "app/model_row_hooks.h"
#include "app/transcription_language.h"
#include "setup/model_tiers.h"
#include "setup/setup_wizard_step.h"
#include "setup/instance_lock.h"
#include "setup/update_steps.h"
#include "setup/verify_setup.h"
#include "workspaces/engine_page_engine.h"
#include "workspaces/watch_folder_engine.h"
#include "workspaces/workspace_page.h"
#include "workspaces/workspace_pages.h"
#include "setup/settings_page.h"
#include "setup/trans_lang_card.h"

using namespace omb::app;

namespace {

using omb::platform::log_line;

void print(const std::string& line) { log_line(line); }

// Text that already ends with a line feed, as one block.
void print_block(std::string text, omb::platform::LogStream stream = omb::platform::LogStream::out) {
    if (text.empty()) return;
    if (text.back() == '\n') text.pop_back();
    log_line(text, stream);
}

// Without a console nobody would see the crash: with a display, it is shown.
void show_crash_box(const std::string& trace, const std::filesystem::path& crash_log, bool log_written) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    try {
        omb::tk::Interp tk("ombrix");
        tk.call({"wm", "withdraw", "."});
        std::string detail = trace;
        if (log_written) detail += "\n\nSaved in " + crash_log.string();
        tk.call({"tk_messageBox", "-icon", "error", "-type", "ok", "-title", "Ombrix", "-message",
                 "Ombrix could not start.", "-detail", detail});
    } catch (...) {
        // The console notice and the crash log remain.
    }
}

[[noreturn]] void crash(std::exception_ptr e, const std::filesystem::path& log_dir) {
    std::string trace = describe_exception(e);
    print("");
    print(std::string(50, '='));
    print("KRASCH — se omb_crash.log för detaljer");
    print(std::string(50, '='));
    print_block(trace);
    std::filesystem::path crash_log = log_dir / "omb_crash.log";
    bool log_written = false;
    try {
        write_crash_log(crash_log, DATA_FILE, trace);
        log_written = true;
        print("");
        print("Sparad: " + crash_log.string());
    } catch (...) {
        // The notice and the trace above remain in the console and the debug log.
    }
    if (::isatty(STDIN_FILENO)) {
        print("");
        print("Tryck Enter för att stänga...");
        std::string line;
        std::getline(std::cin, line);
    } else {
        flush_debug_log();
        show_crash_box(trace, crash_log, log_written);
    }
    exit_process(1);
}

}  // namespace

int main() {
    // Descriptors 0 to 2 must be taken before any file or pipe is opened:
    // a started-closed stdout would otherwise be handed to the first open.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    std::set_terminate([] {
        print_block("Avbrott: " + describe_exception(std::current_exception()), omb::platform::LogStream::err);
        flush_debug_log();
        std::abort();
    });
    set_engine_importer(&omb::engine::import_engine);
    engine_hooks().set_language = [](std::string_view code) { omb::engine::set_language(code); };
    engine_hooks().set_journal_format = [](std::string_view id) { omb::engine::set_journal_format(id); };
    engine_hooks().default_format = [](std::string_view lang) { return omb::engine::get_default_format(lang); };
    engine_hooks().format_headings = [] { return omb::workspaces::catalogue_headings(); };
    HAS_FORMATS = true;  // the journal formats are linked in with the engine
    HAS_TC_UIA = true;  // the automation layer is linked in; it opens the desktop on first use
    ehr_hooks().make_uia = [] { return omb::ehr::make_atspi_uia(true); };
    HAS_TC_WAIT = true;  // the polling waits come with the automation layer
    ehr_hooks().make_waiter = [] { return omb::ehr::make_atspi_waiter(); };
    {
        omb::platform::LogLineStream console;
        module_startup(console);
    }

    // From here on everything printed also goes to the debug log.
    std::filesystem::path log_dir = choose_log_dir(SCRIPT_DIR, Env::from_process());
    std::filesystem::path log_path = log_dir / "ombrix_debug.log";
    try {
        start_debug_log(log_path);
        print("[debug] Loggfil: " + log_path.string());
    } catch (const std::exception& e) {
        print(std::string("Varning: Kunde inte öppna loggfilen: ") + e.what());
    }

    // Held shared for the whole run: the start-up clean-up removes nothing
    // while another copy holds it.
    static omb::setup::InstanceLock instance_lock(omb::setup::instance_lock_path());
    if (!instance_lock.held()) print("  ⚠ Instanslås: " + instance_lock.problem());

    try {
        OmbrixApp app(DATA_FILE);
        // Other subsystems' pages are set here (app.set_page) and their run
        // steps filled in (app.run_steps); until then those pages stay empty
        // and the steps take their defaults.
        omb::workspaces::WorkspaceServices services;
        services.engine = omb::workspaces::make_engine_page_engine(app);
        model_row_hooks().model_display_name = [](const std::string& id) {
            const auto* m = omb::setup::find_known_model(id);
            return m ? std::string(m->display_name) : std::string();
        };
        omb::workspaces::add_workspace_pages(app, services);
        app.set_page(omb::ui::MainWindow::kSettingsPage, std::make_unique<omb::setup::SettingsPage>(app));
        // The two format choosers follow each other.
        if (auto* trans = dynamic_cast<omb::workspaces::ConsultationPage*>(app.page(omb::ui::MainWindow::kTransPage))) {
            trans->sync_settings_format = [](const std::string& id) {
                if (format_hooks().show_in_settings) format_hooks().show_in_settings(id);
            };
            format_hooks().show_in_consultation = [&app, trans](const std::string& id) {
                app.tk().set_var(trans->_trans_fmt_var, omb::engine::get_format_name(omb::engine::get_format(id).id));
            };
        }
        omb::workspaces::add_watch_folders(app, omb::workspaces::engine_watch_services(app, services.engine));
        // The wizard's background download becomes the recordings' preloaded
        // model when the pages' preload is there to take it.
        omb::setup::install_setup_wizard(app, [&app](std::shared_ptr<omb::engine::Transcriber> t) {
            if (auto& preload = lang_state(app).preload) preload->publish(std::move(t));
        });
        // The remote model configuration, the version check and the clean-up;
        // the Settings page's version card uses the same controller.
        auto updates = omb::setup::install_update_steps(app, instance_lock, services.engine->writers.set_cloud_model_id);
        if (auto* settings = dynamic_cast<omb::setup::SettingsPage*>(app.page(omb::ui::MainWindow::kSettingsPage)))
            omb::setup::connect_version_card(app, *settings, updates);
        if (auto* settings = dynamic_cast<omb::setup::SettingsPage*>(app.page(omb::ui::MainWindow::kSettingsPage)))
            omb::setup::install_trans_lang_card(app, *settings);
        // A recording or a file of an import or watch folder holds off the self-upgrade.
        busy_with_audio_hook() = [&app] {
            for (int i = 0; i < omb::ui::MainWindow::kPages; ++i)
                if (auto* p = dynamic_cast<omb::workspaces::WorkspacePage*>(app.page(i)))
                    if (p->_recording || p->import_running || p->watch_file_running) return true;
            return false;
        };
        app.run_steps.verify_setup = [&app] { return omb::setup::verify_setup(app); };
        app.run();
    } catch (...) {
        crash(std::current_exception(), log_dir);
    }
    exit_process(0);
}
