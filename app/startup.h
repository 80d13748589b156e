// Start-up: the program folder, the config file, where the data file lives
// (moving an older copy, seeding a new one), the start-up language and the
// flags of the optional facilities. Set once on the main thread before any
// other thread exists; read-only afterwards (APP_LANG: GUI thread only).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace omb::app {

inline constexpr const char* APP_VERSION = "1.0.97";

// Every child process gets these creation flags (none on Linux).
inline constexpr int SUBPROCESS_FLAGS = 0;
inline constexpr bool IS_MAC = false;
// Tk's cursor for clickable widgets.
inline constexpr const char* HAND_CURSOR = "hand2";

extern std::filesystem::path SCRIPT_DIR;   // the program folder (absolute)
extern std::filesystem::path CONFIG_FILE;  // SCRIPT_DIR/omb_config.json
extern std::filesystem::path DATA_FILE;    // fixed for the whole run
extern std::string APP_LANG;               // start-up language; the first-run wizard may re-set it

// Optional facilities. A subsystem that provides one sets its flag while the
// program starts (module_startup); a facility that is missing leaves it false.
extern bool HAS_ICONS;
extern bool HAS_LANG;
extern bool HAS_FORMATS;
extern bool HAS_KEYBOARD;
extern bool HAS_SYNTHETIC_INPUT;
extern bool HAS_TC_WAIT;
extern bool HAS_TC_UIA;

// The environment the locations depend on. An empty or relative XDG value
// counts as unset.
struct Env {
    std::string home;
    std::string xdg_data_home;
    std::string xdg_state_home;
    static Env from_process();
};

// The folder of the running executable.
std::filesystem::path program_folder();

// $XDG_DATA_HOME/Ombrix, else ~/.local/share/Ombrix (not created).
std::filesystem::path user_data_dir_path(const Env& env);
// The same folder, created with its parents when missing (a failure prints a
// warning; writing the data file there then fails and is reported).
std::filesystem::path _get_user_data_dir(const Env& env, std::ostream& out);
// $XDG_STATE_HOME/Ombrix, else ~/.local/state/Ombrix (not created).
std::filesystem::path user_state_dir_path(const Env& env);

// Chooses the data file: omb_config.json's data_path (a relative one is taken
// from the program folder), else the per-user folder, moving an older file
// from the program folder there or seeding a new one from
// omb_data_default.json. `user_data_dir` is called only when needed. Prints
// its warnings and notices to `out`, not the final "Data:" line.
std::filesystem::path resolve_data_file(const std::filesystem::path& script_dir,
                                        const std::function<std::filesystem::path()>& user_data_dir,
                                        std::ostream& out);

// The `language` setting of the data file, "sv" when there is none or the file
// cannot be read.
std::string _detect_language(const std::filesystem::path& data_file);

// Runs the program's start-up steps in order (environment, program folder,
// data file, language packs, start-up language, facility flags, engine
// loader) and prints their lines to `out`.
void module_startup(std::ostream& out);

}  // namespace omb::app
