// Fake `xdg-open` for tests. Each call appends its arguments, tab-separated,
// as one line to the file FAKE_XDG_OPEN_LOG, and exits with FAKE_XDG_OPEN_EXIT
// (default 0).
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    auto env = [](const char* n) -> std::string { const char* v = std::getenv(n); return v ? v : ""; };
    if (std::string log = env("FAKE_XDG_OPEN_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i) out << (i > 1 ? "\t" : "") << argv[i];
        out << '\n';
    }
    return std::atoi(env("FAKE_XDG_OPEN_EXIT").c_str());
}
