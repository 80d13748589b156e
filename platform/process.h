// Running a helper program (ollama, nvidia-smi, the updater) and waiting for it.
//
// The program is started with posix_spawn from an argument vector, never through
// a shell, so no argument is ever parsed as shell syntax. Its standard input is
// /dev/null and it leads a process group of its own; a time-out ends that whole
// group (SIGTERM, then SIGKILL after a grace period), so children it started do
// not outlive it. Standard output and standard error are captured, or handed to
// callbacks as they arrive. Safe to call from several threads at once.
//
//     omb::platform::ProcessOptions o;
//     o.argv = {"nvidia-smi", "--query-gpu=name", "--format=csv,noheader"};
//     o.timeout = std::chrono::seconds(5);
//     auto r = omb::platform::run_process(o);
//     if (r.outcome == omb::platform::ProcessOutcome::exited && r.exit_code == 0) use(r.out);
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::platform {

struct ProcessOptions {
    // argv[0] is the program: a name without '/' is looked up on PATH.
    std::vector<std::string> argv;
    // How long the group may run; zero waits as long as it takes.
    std::chrono::milliseconds timeout{0};
    // After a time-out: how long SIGTERM has before SIGKILL follows.
    std::chrono::milliseconds kill_grace{2000};
    // When set, the stream's bytes go here as they arrive (in order, in chunks
    // of any size, on the calling thread) and are not captured.
    std::function<void(std::string_view)> on_stdout;
    std::function<void(std::string_view)> on_stderr;
};

enum class ProcessOutcome {
    not_started,  // it could not be started (see `error`)
    exited,       // it ended by itself with `exit_code`
    signalled,    // a signal ended it (`signal`), not a time-out of ours
    timed_out,    // it ran past the time-out and its group was ended
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::not_started;
    int exit_code = -1;  // for `exited`
    int signal = 0;      // for `signalled`, and for `timed_out`: the signal that ended it
    std::string out;     // captured standard output (without on_stdout)
    std::string err;     // captured standard error (without on_stderr)
    std::string error;   // why it did not start (or why its exit status is unknown: exit_code -1)
};

// Runs the program and returns once it has ended and its output is read.
// Output that a child left running still writes after the program itself
// ended is not waited for.
ProcessResult run_process(const ProcessOptions& options);

}  // namespace omb::platform
