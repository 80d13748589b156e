// The real window with the four workspace pages on a private X server, the
// engine on or off, fake input devices, and web pages opened by a stand-in
// that records them or by the program's own opener.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app_fixture.h"
#include "workspaces/workspace_pages.h"

namespace omb::workspaces::testing {

namespace fs = std::filesystem;

inline void set_engine(bool on) {
    if (on) app::set_engine_importer([] { return nlohmann::ordered_json::object(); });
    else app::set_engine_importer(nullptr);
    app::_bg_import_transcribe();
}

class WorkspaceTest : public omb::test::AppTest {
protected:
    // The app is made by start().
    void SetUp() override { GuiTest::SetUp(); }
    // Builds the window over a data file holding `settings`.
    void start(const std::string& settings = "{}", bool engine = true) {
        set_engine(engine);
        app::HAS_FORMATS = true;
        app::engine_hooks().format_headings = catalogue_headings;
        app::engine_hooks().set_journal_format = [this](std::string_view id) { engine_formats.emplace_back(id); };
        make_app(R"({"phrases": [], "nytt_items": {"_settings": )" + settings + "}}");
        WorkspaceServices services;
        services.list_audio_devices = [this] { return devices; };
        if (!real_opener)
            services.open_url = [this](const std::string& url, std::string*) {
                opened.push_back(url);
                return true;
            };
        services.engine = page_engine;
        add_workspace_pages(*app, services);
        if (before_build) before_build();
        app->_build_deferred_tabs();
        show();
        tk().call({"wm", "geometry", ".", "900x850+0+0"});
        tk().update();
    }
    void TearDown() override {
        AppTest::TearDown();
        set_engine(false);
        app::engine_hooks() = {};
    }

    ConsultationPage& trans() { return *dynamic_cast<ConsultationPage*>(app->page(0)); }
    WorkspacePage& page(int i) { return *dynamic_cast<WorkspacePage*>(app->page(i)); }
    void show_page(int i) {
        app->window().select_page(i);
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
    // The settings object as the data file holds it.
    nlohmann::ordered_json saved_settings() {
        std::ifstream in(data_file());
        return nlohmann::ordered_json::parse(in)["nytt_items"]["_settings"];
    }
    std::string mapped(const std::string& w) { return tk().call({"winfo", "ismapped", w}); }

    std::vector<engine::AudioDevice> devices;
    std::shared_ptr<PageEngine> page_engine;  // none: recording does nothing
    // Runs after the pages are set and before they are built.
    std::function<void()> before_build;
    bool real_opener = false;  // the program's own URL opener instead of the stand-in
    std::vector<std::string> opened, engine_formats;
};

}  // namespace omb::workspaces::testing
