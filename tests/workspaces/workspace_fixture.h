// The real window with the four workspace pages, the engine on or off, fake
// input devices and a recording stand-in for opening web pages.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "workspaces/workspace_pages.h"

namespace omb::workspaces::testing {

namespace fs = std::filesystem;

struct WorkspaceApp : app::OmbrixApp {
    using OmbrixApp::OmbrixApp;
    std::vector<std::string> warnings;
    void _show_warning(const std::string&, const std::string& title, const std::string& message) override {
        warnings.push_back(title + "|" + message);
    }
    void _end_process(int) override {}
    std::vector<std::string> save_asked;  // initial file names offered
    fs::path save_to;
    std::string _ask_save_docx_path(const std::string& initial) override {
        save_asked.push_back(initial);
        return save_to.string();
    }
    void _show_error(const std::string& title, const std::string& message) override {
        warnings.push_back("error|" + title + "|" + message);
    }
};

inline void set_engine(bool on) {
    if (on) app::set_engine_importer([] { return nlohmann::ordered_json::object(); });
    else app::set_engine_importer(nullptr);
    app::_bg_import_transcribe();
}

class WorkspaceTest : public ::testing::Test {
protected:
    // Builds the window over a data file holding `settings`.
    void start(const std::string& settings = "{}", bool engine = true) {
        dir = fs::temp_directory_path() / ("omb_workspaces_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "omb_data.json") << R"({"phrases": [], "nytt_items": {"_settings": )" << settings << "}}";
        set_engine(engine);
        app::HAS_FORMATS = true;
        app::engine_hooks().format_headings = catalogue_headings;
        app::engine_hooks().set_journal_format = [this](std::string_view id) { engine_formats.emplace_back(id); };
        a = std::make_unique<WorkspaceApp>(dir / "omb_data.json");
        WorkspaceServices services;
        services.list_audio_devices = [this] { return devices; };
        services.open_url = [this](const std::string& url, std::string*) {
            opened.push_back(url);
            return true;
        };
        add_workspace_pages(*a, services);
        a->_build_deferred_tabs();
        a->_show_window();
        tk().call({"wm", "geometry", ".", "900x850+0+0"});
        tk().run_until([&] { return tk().call({"winfo", "ismapped", "."}) == "1"; }, 5000);
        tk().update();
    }
    void TearDown() override {
        a.reset();
        set_engine(false);
        app::engine_hooks() = {};
        fs::remove_all(dir);
    }

    tk::Interp& tk() { return a->tk(); }
    ConsultationPage& trans() { return *dynamic_cast<ConsultationPage*>(a->page(0)); }
    WorkspacePage& page(int i) { return *dynamic_cast<WorkspacePage*>(a->page(i)); }
    void show_page(int i) {
        a->window().select_page(i);
        tk().update();
    }
    // A click on a widget, which is shown first.
    void click(const std::string& w, int x = 3, int y = 3) {
        tk().run_until([&] { return tk().call({"winfo", "viewable", w}) == "1"; }, 3000);
        tk().call({"event", "generate", w, "<Button-1>", "-x", x, "-y", y});
        if (tk().exists(w)) tk().call({"event", "generate", w, "<ButtonRelease-1>", "-x", x, "-y", y});
        tk().update();
    }
    std::string clipboard() {
        std::string s;
        return tk().try_call({"clipboard", "get"}, &s) ? s : std::string("<empty>");
    }
    void set_clipboard(const std::string& s) {
        tk().call({"clipboard", "clear"});
        tk().call({"clipboard", "append", "--", s});
    }
    std::string box(const std::string& w) { return tk().call({w, "get", "1.0", "end-1c"}); }
    void fill(const std::string& w, const std::string& s) {
        tk().call({w, "delete", "1.0", "end"});
        tk().call({w, "insert", "1.0", s});
    }
    nlohmann::ordered_json data_file() {
        std::ifstream in(dir / "omb_data.json");
        return nlohmann::ordered_json::parse(in);
    }
    std::string mapped(const std::string& w) { return tk().call({"winfo", "ismapped", w}); }

    fs::path dir;
    std::unique_ptr<WorkspaceApp> a;
    std::vector<engine::AudioDevice> devices;
    std::vector<std::string> opened, engine_formats;
};

}  // namespace omb::workspaces::testing
