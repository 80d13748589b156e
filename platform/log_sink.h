// The one way a console line is written. Each line reaches the standard stream
// as a single write under one lock, so lines from several threads never mix
// mid-line, on the console or in the debug log that copies both streams.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace omb::platform {

enum class LogStream { out, err };

// Writes `line` and a line feed to standard output (or standard error).
// Output still buffered in the C and C++ streams is flushed first, so lines
// keep their order with writers that do not come through here.
void log_line(std::string_view line, LogStream stream = LogStream::out);

// A stream for code that reports through a std::ostream: every line it
// completes goes through log_line; an unfinished line waits for its end (or
// the stream's destruction). One thread at a time; give each user its own.
class LogLineStream : public std::ostream {
public:
    explicit LogLineStream(LogStream stream = LogStream::out);
    ~LogLineStream() override;

private:
    class Buf : public std::streambuf {
    public:
        explicit Buf(LogStream stream) : stream_(stream) {}
        void finish();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        LogStream stream_;
        std::string pending_;
    };
    Buf buf_;
};

}  // namespace omb::platform
