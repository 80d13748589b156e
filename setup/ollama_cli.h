// The local model runtime's command line: finding `ollama` and every command
// the program runs with it. Each runs the found absolute path with the model
// id as one argument, through the process runner (never a shell); a model
// id is checked before it reaches an argument vector.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace omb::setup {

// The `ollama` executable: the first absolute PATH entry holding one, else
// /usr/local/bin/ollama, else /usr/bin/ollama; none when not installed.
// Touches only the file system; any thread.
std::optional<std::string> find_ollama();
std::optional<std::string> find_ollama(const std::string& path_env);

struct ListResult {
    bool ran = false;      // started and ended by itself
    int exit_code = -1;
    std::string out;       // standard output
    std::string err;
    std::vector<std::string> models;  // names from standard output
};

// `ollama list` (10 s).
ListResult ollama_list(const std::string& ollama);

struct PullResult {
    bool ok = false;
    int exit_code = -1;  // when it ended by itself
    std::string error;   // why it failed, for the screen
};

// `ollama pull <id>`, no time-out; standard error merged, each clean
// progress line handed to `on_line` on the calling thread as it arrives.
PullResult ollama_pull(const std::string& ollama, const std::string& model_id,
                       const std::function<void(const std::string&)>& on_line);

// `ollama stop <id>` (10 s), result ignored.
void ollama_stop(const std::string& ollama, const std::string& model_id);
// `ollama rm <id>` (30 s); true when it exited with 0.
bool ollama_rm(const std::string& ollama, const std::string& model_id);

}  // namespace omb::setup
