// Starting a program that outlives this one.
//
// The program runs in a session of its own (it never receives the signals
// meant for us), with standard input from /dev/null, standard output and
// error to /dev/null or appended to a file, and no other descriptor of ours.
// Its arguments are an argument vector, never a shell line. Nothing waits for
// it: a thread of its own reaps it whenever it ends.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace omb::platform {

// Starts argv[0] (a path) with `argv`. `output`: a file its output is
// appended to (created 0600), or empty for /dev/null. `ended` hears its wait
// status on the reaping thread; it may be empty. Returns the process id, or -1
// with `*why` set when it could not be started.
pid_t start_detached(const std::vector<std::string>& argv, const std::string& output = {},
                     std::function<void(int status)> ended = {}, std::string* why = nullptr);

}  // namespace omb::platform
