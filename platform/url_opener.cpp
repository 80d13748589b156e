#include "platform/url_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/detached.h"
#include "platform/log_sink.h"

extern char** environ;

namespace omb::platform {
namespace {

// The desktop's own choice first, then Debian's alternatives, then browsers by name.
const char* const kOpeners[] = {"xdg-open", "x-www-browser", "sensible-browser", "firefox",
                                "firefox-esr", "chromium", "google-chrome"};

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // never the current folder
        std::string candidate = std::string(dir) + "/" + name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool is_openable_url(std::string_view url) {
    std::size_t skip = 0;
    if (starts_with_nocase(url, "https://")) skip = 8;
    else if (starts_with_nocase(url, "http://")) skip = 7;
    else return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    const std::string_view authority = url.substr(skip, url.find_first_of("/?#", skip) - skip);
    const std::string_view host = authority.substr(authority.rfind('@') + 1);
    return !host.empty() && host.front() != ':';
}

bool open_url(const std::string& url, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!is_openable_url(url)) return fail("not a web address that can be opened");
    std::string opener;
    for (const char* name : kOpeners)
        if (!(opener = find_on_path(name)).empty()) break;
    if (opener.empty()) return fail("no xdg-open or web browser was found on PATH");

    // The address is one argument; it cannot start with '-' (checked above).
    const pid_t pid = start_detached({opener, url}, {}, [opener](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            log_line("  ⚠ " + opener + " ended with exit code " + std::to_string(WEXITSTATUS(status)));
    }, why);
    return pid > 0;
}

}  // namespace omb::platform
