// The console log sink: long lines written from many threads at once arrive
// whole, each on the stream it was meant for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/log_sink.h"

namespace omb::platform {
namespace {

// Runs `body` with descriptor `fd` going into a pipe and returns what came out.
std::string capture_fd(int fd, const std::function<void()>& body) {
    std::cout.flush();
    std::fflush(nullptr);
    int p[2];
    if (::pipe(p) != 0) return {};
    const int saved = ::dup(fd);
    ::dup2(p[1], fd);
    ::close(p[1]);
    std::string got;
    std::thread reader([&] {
        char buf[4096];  // a slow reader: the pipe fills up and writers block mid-line
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    body();
    ::dup2(saved, fd);  // closes the last write end: the reader sees the end
    ::close(saved);
    reader.join();
    ::close(p[0]);
    return got;
}

TEST(LogSink, LongLinesFromManyThreadsNeverMix) {
    constexpr int kThreads = 8, kLines = 40;
    constexpr std::size_t kLength = 20000;  // far above what a pipe writes in one piece
    const std::string out = capture_fd(1, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                const std::string line(kLength, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) log_line(line);
            });
        for (auto& th : threads) th.join();
    });
    std::map<char, int> count;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.size(), kLength) << "a line was cut or mixed with another";
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "two threads' text in one line";
        ++count[line[0]];
    }
    ASSERT_EQ(count.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [c, n] : count) EXPECT_EQ(n, kLines) << c;
}

TEST(LogSink, EachLineGoesToItsStreamAfterWhatWasBufferedBefore) {
    std::string err;
    const std::string out = capture_fd(1, [&] {
        err = capture_fd(2, [] {
            std::cout << "buffered, ";  // still in the C++ stream's buffer
            log_line("then the line");
            log_line("a warning", LogStream::err);
            log_line("");
        });
    });
    EXPECT_EQ(out, "buffered, then the line\n\n");
    EXPECT_EQ(err, "a warning\n");
}

TEST(LogSink, AStreamHandsOverCompletedLinesAndTheRestAtItsEnd) {
    const std::string out = capture_fd(1, [] {
        LogLineStream stream;
        stream << "count " << 3 << "\nnext" << std::endl;
        stream << "no end yet";
        std::cout << "other\n" << std::flush;  // the unfinished line is not in the way
    });
    EXPECT_EQ(out, "count 3\nnext\nother\nno end yet\n");
}

}  // namespace
}  // namespace omb::platform
