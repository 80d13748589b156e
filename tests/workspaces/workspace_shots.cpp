// Test tool (not run by ctest): a screenshot of each workspace page, with a
// note, both panels and fake microphones, to check rows and glyphs by eye.
// Usage: workspace_shots OUT_DIR (needs DISPLAY and ImageMagick's import).
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "workspaces/workspace_pages.h"

extern char** environ;

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace omb;
    if (argc != 2) {
        std::cerr << "usage: workspace_shots OUT_DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const fs::path data = out / "omb_data.json";
    std::ofstream(data) << R"({"phrases": [], "nytt_items": {"_settings": {}}})";
    app::set_engine_importer([] { return nlohmann::ordered_json::object(); });
    app::_bg_import_transcribe();
    app::HAS_FORMATS = true;
    app::engine_hooks().format_headings = workspaces::catalogue_headings;
    app::OmbrixApp a(data);
    workspaces::WorkspaceServices services;
    services.list_audio_devices = [] {
        return std::vector<engine::AudioDevice>{{0, "Built-in Audio", 2, true}, {3, "USB Mic", 1, false}};
    };
    workspaces::add_workspace_pages(a, services);
    a._build_deferred_tabs();
    a._show_window();
    a.tk().call({"wm", "geometry", ".", "900x850+0+0"});
    a.tk().run_until([&] { return a.tk().call({"winfo", "ismapped", "."}) == "1"; }, 5000);
    auto& trans = *dynamic_cast<workspaces::ConsultationPage*>(a.page(0));
    trans._trans_render_journal(engine::Note::parse(
        R"({"Aktuellt": "Hosta sedan 3 dagar.", "Bedömning": "Viral övre luftvägsinfektion.",
            "Funktionsnedsättning": "Nedsatt ork."})"));
    trans._trans_show_dfa("Nedsatt ork.", "Kan ej arbeta heltid.");
    trans._trans_show_remiss("Remiss till ÖNH.");
    for (int i = 0; i < 4; ++i) {
        a.window().select_page(i);
        a.tk().run_until([] { return false; }, 400);
        const std::string file = (out / ("page_" + std::to_string(i) + ".png")).string();
        const std::string id = a.tk().call({"winfo", "id", "."});
        const char* args[] = {"import", "-window", id.c_str(), file.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char**>(args), environ) == 0)
            waitpid(pid, nullptr, 0);
        std::cout << file << "\n";
    }
    return 0;
}
