#include "setup/executable_search.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace omb::setup {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_executable(std::string_view name, std::string_view path_env,
                                           const std::vector<std::string>& fallbacks) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    while (start <= path_env.size()) {
        std::size_t end = path_env.find(':', start);
        if (end == std::string_view::npos) end = path_env.size();
        std::string_view dir = path_env.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    for (auto& f : fallbacks)
        if (!f.empty() && f.front() == '/' && is_executable_file(f)) return f;
    return std::nullopt;
}

std::string path_env() {
    const char* p = std::getenv("PATH");
    return p ? p : "";
}

}  // namespace omb::setup
