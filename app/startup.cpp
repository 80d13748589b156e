#include "app/startup.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/data_manager.h"
#include "platform/atomic_file.h"
#include "app/engine_loader.h"
#include "app/settings_keys.h"
#include "lang/omb_lang.h"
#include "platform/json_fields.h"

namespace omb::app {
namespace fs = std::filesystem;

fs::path SCRIPT_DIR;
fs::path CONFIG_FILE;
fs::path DATA_FILE;
std::string APP_LANG = "sv";
bool HAS_ICONS = false;
bool HAS_LANG = false;
bool HAS_FORMATS = false;
bool HAS_KEYBOARD = false;
bool HAS_SYNTHETIC_INPUT = false;
bool HAS_TC_WAIT = false;
bool HAS_TC_UIA = false;

namespace {

std::string absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] != '/') return {};
    return v;
}

void say(std::ostream& out, const std::string& line) { out << (line + "\n") << std::flush; }

bool exists_nothrow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

Env Env::from_process() {
    Env e;
    if (const char* h = std::getenv("HOME"); h && *h) e.home = h;
    e.xdg_data_home = absolute_env("XDG_DATA_HOME");
    e.xdg_state_home = absolute_env("XDG_STATE_HOME");
    return e;
}

fs::path program_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::absolute(fs::current_path(ec));
    return exe.parent_path();
}

static fs::path home_of(const Env& env) { return env.home.empty() ? fs::path("/") : fs::path(env.home); }

fs::path user_data_dir_path(const Env& env) {
    bool usable = !env.xdg_data_home.empty() && env.xdg_data_home[0] == '/';
    fs::path base = usable ? fs::path(env.xdg_data_home) : home_of(env) / ".local" / "share";
    return base / "Ombrix";
}

fs::path user_state_dir_path(const Env& env) {
    bool usable = !env.xdg_state_home.empty() && env.xdg_state_home[0] == '/';
    fs::path base = usable ? fs::path(env.xdg_state_home) : home_of(env) / ".local" / "state";
    return base / "Ombrix";
}

fs::path _get_user_data_dir(const Env& env, std::ostream& out) {
    fs::path dir = user_data_dir_path(env);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) say(out, "Varning: Kunde inte skapa " + dir.string() + ": " + ec.message());
    return dir;
}

fs::path resolve_data_file(const fs::path& script_dir, const std::function<fs::path()>& user_data_dir,
                           std::ostream& out) {
    fs::path config_file = script_dir / "omb_config.json";
    fs::path data_file;
    if (exists_nothrow(config_file)) {
        std::string data_path;
        try {
            auto cfg = nlohmann::json::parse(platform::read_file(config_file));
            if (!cfg.is_object()) throw std::runtime_error("the top level is not an object");
            if (auto it = cfg.find("data_path"); it != cfg.end() && !it->is_null()) {
                if (!it->is_string()) throw std::runtime_error("data_path is not a text");
                data_path = it->get<std::string>();
            }
        } catch (const std::exception& e) {
            say(out, "Varning: Kunde inte läsa " + config_file.string() + ": " + e.what());
            data_path.clear();
        }
        if (!data_path.empty()) {
            fs::path p = data_path;
            if (p.is_relative()) p = script_dir / p;
            std::error_code ec;
            if (fs::is_directory(p, ec)) {
                data_file = p / "omb_data.json";
            } else if (fs::exists(p, ec)) {
                data_file = p;
            } else {
                say(out, "Varning: data_path '" + data_path + "' hittades inte.");
            }
        }
    }
    if (!data_file.empty()) return data_file;  // a configured place is never seeded

    data_file = user_data_dir() / "omb_data.json";
    fs::path old_file = script_dir / "omb_data.json";
    if (!exists_nothrow(data_file) && exists_nothrow(old_file)) {
        try {
            platform::copy_file_atomic(old_file, data_file, true);
        } catch (const std::exception& e) {
            say(out, std::string("Varning: Kunde inte migrera data: ") + e.what());
            return old_file;
        }
        say(out, "Migrerade användardata: " + old_file.string() + " → " + data_file.string());
        // The copy is in place and is used from now on, even if the old file
        // cannot be renamed.
        std::error_code ec;
        fs::path migrated = old_file;
        migrated += ".migrated";
        fs::rename(old_file, migrated, ec);
        if (ec)
            say(out, "Varning: Kunde inte byta namn på " + old_file.string() + ": " + ec.message());
    }
    fs::path tmpl = script_dir / "omb_data_default.json";
    if (!exists_nothrow(data_file) && exists_nothrow(tmpl)) {
        try {
            platform::copy_file_atomic(tmpl, data_file, false);
            say(out, "Skapade ny datfil från mall: " + data_file.string());
        } catch (const std::exception& e) {
            say(out, std::string("Varning: Kunde inte kopiera standarddata: ") + e.what());
        }
    }
    return data_file;
}

std::string _detect_language(const fs::path& data_file) {
    try {
        auto d = parse_data_json(platform::read_file(data_file));
        const auto& settings = d.at("nytt_items").at(std::string(settings_key::settings_object));
        const std::string lang = json_text(settings, settings_key::language);
        if (!lang.empty()) return lang;
    } catch (const std::exception&) {
    }
    return "sv";
}

void module_startup(std::ostream& out) {
    // Silences the model hub client's warning about a cache without symbolic links.
    setenv("HF_HUB_DISABLE_SYMLINKS_WARNING", "1", 0);

    SCRIPT_DIR = program_folder();
    CONFIG_FILE = SCRIPT_DIR / "omb_config.json";

    Env env = Env::from_process();
    DATA_FILE = resolve_data_file(SCRIPT_DIR, [&] { return _get_user_data_dir(env, out); }, out);
    say(out, "Data: " + DATA_FILE.string());

    lang::load_module(SCRIPT_DIR / "lang");
    HAS_LANG = true;

    APP_LANG = _detect_language(DATA_FILE);
    say(out, "  🌍 Internationellt läge (" + APP_LANG + ")");

    start_engine_loader();
}

}  // namespace omb::app
