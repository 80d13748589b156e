// Fake `nvidia-smi` for tests. Scripted by environment variables:
//   FAKE_NVIDIA_SMI_OUTPUT     written to standard output as it is
//   FAKE_NVIDIA_SMI_EXIT       exit code (default 0)
//   FAKE_NVIDIA_SMI_SLEEP_S    hang this long first (a stuck driver)
//   FAKE_NVIDIA_SMI_CHILD_PID  when hanging, also start a child that hangs
//                              and write its process id to this file
//   FAKE_NVIDIA_SMI_ARGV_LOG   each call appends its arguments, tab-separated
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    auto env = [](const char* n) -> std::string { const char* v = std::getenv(n); return v ? v : ""; };
    if (std::string log = env("FAKE_NVIDIA_SMI_ARGV_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i) out << (i > 1 ? "\t" : "") << argv[i];
        out << '\n';
    }
    if (int s = std::atoi(env("FAKE_NVIDIA_SMI_SLEEP_S").c_str()); s > 0) {
        if (std::string pidfile = env("FAKE_NVIDIA_SMI_CHILD_PID"); !pidfile.empty()) {
            pid_t child = fork();
            if (child == 0) {
                sleep(s);
                _exit(0);
            }
            std::ofstream(pidfile) << child << '\n';
        }
        sleep(s);
    }
    std::fputs(env("FAKE_NVIDIA_SMI_OUTPUT").c_str(), stdout);
    return std::atoi(env("FAKE_NVIDIA_SMI_EXIT").c_str());
}
