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

LogLineStream::LogLineStream(LogStream stream) : std::ostream(nullptr), buf_(stream) { rdbuf(&buf_); }

LogLineStream::~LogLineStream() { buf_.finish(); }

void LogLineStream::Buf::finish() {
    if (!pending_.empty()) log_line(pending_, stream_);
    pending_.clear();
}

LogLineStream::Buf::int_type LogLineStream::Buf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize LogLineStream::Buf::xsputn(const char* s, std::streamsize n) {
    std::string_view text(s, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
        pending_.append(text.substr(0, nl));
        log_line(pending_, stream_);
        pending_.clear();
    }
    pending_.append(text);
    return n;
}

}  // namespace omb::platform
