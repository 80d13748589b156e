// The debug log ombrix_debug.log receives a copy of everything the process
// writes to standard output and standard error, at the file-descriptor level,
// so output of C libraries, Tcl and child processes reaches it too. The crash
// log omb_crash.log records an exception that ended start-up or the run.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace omb::app {

struct Env;

// The folder of both logs: the program folder when it accepts a file, else
// $XDG_STATE_HOME/Ombrix (~/.local/state/Ombrix), created with mode 0700.
std::filesystem::path choose_log_dir(const std::filesystem::path& script_dir, const Env& env);

// "=== Ombrix debug-logg startar YYYY-MM-DD HH:MM:SS.ffffff ===" for now.
std::string debug_log_first_line();

// Opens the debug log (truncated, mode 0600), writes its first line and from
// then on copies file descriptors 1 and 2 into it while still passing them
// on to the original console streams. Throws std::system_error when the log
// cannot be opened. Called once.
void start_debug_log(const std::filesystem::path& log_path);

// The open debug log's path (empty before start_debug_log).
std::filesystem::path debug_log_path();

// Blocks until everything written to standard output and standard error
// before the call has reached the debug log (at most about two seconds).
void flush_debug_log();

// The one way out of the process: flushes standard streams and the debug log,
// then _exit(code), so no static destructor runs under a live worker.
[[noreturn]] void exit_process(int code);

// The exception as text: its type and message, and those of the exceptions
// nested in it, one per line.
std::string describe_exception(std::exception_ptr e);

// Writes omb_crash.log (mode 0600): time, runtime version, DATA_FILE, an empty
// line, then `trace`. Throws on failure.
void write_crash_log(const std::filesystem::path& path, const std::filesystem::path& data_file,
                     const std::string& trace);

// The label and version of the runtime, as on the crash log's second line.
std::string runtime_version_line();

}  // namespace omb::app
