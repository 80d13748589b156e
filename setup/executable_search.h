// Finding a helper program (ollama, nvidia-smi) without trusting the working
// folder: only absolute entries of PATH are searched, so an empty or relative
// entry ("", ".", "bin") can never make a planted file run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::setup {

// True for a regular file the user may execute.
bool is_executable_file(const std::string& path);

// The first absolute entry of `path_env` (colon-separated) holding an
// executable `name`, else the first of `fallbacks` that is one.
std::optional<std::string> find_executable(std::string_view name, std::string_view path_env,
                                           const std::vector<std::string>& fallbacks = {});

// PATH of this process ("" when unset).
std::string path_env();

}  // namespace omb::setup
