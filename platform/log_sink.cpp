#include "platform/log_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

namespace omb::platform {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

void write_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a console that went away loses the line, nothing else
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void log_line(std::string_view line, LogStream stream) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';
    const int fd = stream == LogStream::err ? 2 : 1;
    std::lock_guard<std::mutex> lock(sink_mutex());
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stream == LogStream::err ? stderr : stdout);
    write_all(fd, text.data(), text.size());
}

}  // namespace omb::platform
