#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <regex>
#include <sys/stat.h>
#include <thread>

#include "app/debug_log.h"
#include "platform/log_sink.h"
#include "run_util.h"
#include "test_util.h"

using omb::test::read_text;
using omb::test::run_child;
using omb::test::TempDir;

namespace {

// In a child process: start the log, then write by every road there is.
TEST(DebugLog, CopiesEveryWriterOfBothStreams) {
    TempDir tmp;
    auto log = tmp / "ombrix_debug.log";
    auto r = run_child([&] {
        omb::app::start_debug_log(log);
        std::cout << "from cout" << std::endl;
        std::printf("from printf\n");
        std::fprintf(stderr, "from stderr %s\n", isatty(2) ? "tty" : "no-tty");
        ssize_t w = ::write(1, "from write(2)\n", 14);
        (void)w;
        int rc = std::system("echo from a child process; echo child error >&2");
        (void)rc;
        std::printf("isatty=%d%d\n", isatty(1), isatty(2));
        std::printf("unfinished line");
        omb::app::exit_process(3);
    });
    EXPECT_EQ(r.status, 3);
    std::string text = read_text(log);
    std::regex first("^=== Ombrix debug-logg startar \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} ===\n");
    EXPECT_TRUE(std::regex_search(text, first)) << text;
    for (const char* line : {"from cout\n", "from printf\n", "from stderr no-tty\n", "from write(2)\n",
                             "from a child process\n", "child error\n", "isatty=00\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from the log:\n" << text;
        EXPECT_NE(r.output.find(line), std::string::npos) << line << " missing from the console";
    }
    EXPECT_NE(text.find("unfinished line"), std::string::npos) << "exit flushes a partial line";
    struct stat st{};
    ::stat(log.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Long lines on both streams at once: the log holds each of them whole, not
// a piece of a standard-error line in the middle of a standard-output line.
TEST(DebugLog, LinesOfBothStreamsStayWholeInTheLog) {
    TempDir tmp;
    auto log = tmp / "ombrix_debug.log";
    auto r = run_child([&] {
        omb::app::start_debug_log(log);
        auto writer = [](char c, omb::platform::LogStream stream) {
            const std::string line(20000, c);
            for (int i = 0; i < 30; ++i) omb::platform::log_line(line, stream);
        };
        std::thread out(writer, 'o', omb::platform::LogStream::out);
        std::thread err(writer, 'e', omb::platform::LogStream::err);
        out.join();
        err.join();
        omb::app::exit_process(0);
    });
    ASSERT_EQ(r.status, 0);
    std::istringstream in(read_text(log));
    std::string line;
    std::getline(in, line);  // the first line
    int lines = 0;
    for (; std::getline(in, line); ++lines) {
        ASSERT_EQ(line.size(), 20000u) << "line " << lines << " was split";
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << lines << " is mixed";
    }
    EXPECT_EQ(lines, 60);
}

TEST(DebugLog, TerminationSignalStillFlushesTheLog) {
    TempDir tmp;
    auto log = tmp / "ombrix_debug.log";
    auto r = run_child([&] {
        omb::app::start_debug_log(log);
        for (int i = 0; i < 200; ++i) std::printf("line %d\n", i);
        ::raise(SIGTERM);
        for (;;) ::pause();
    });
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(read_text(log).find("line 199\n"), std::string::npos);
}

TEST(DebugLog, ConsoleThatWentAwayDoesNotEndTheProgram) {
    TempDir tmp;
    auto log = tmp / "ombrix_debug.log";
    auto r = run_child([&] {
        int p[2];
        if (::pipe(p) != 0) ::_exit(20);
        ::dup2(p[1], 1);
        ::close(p[0]);  // nobody reads the console any more
        ::close(p[1]);
        omb::app::start_debug_log(log);
        for (int i = 0; i < 50; ++i) std::printf("line %d\n", i);
        omb::app::exit_process(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_text(log).find("line 49\n"), std::string::npos);
}

TEST(DebugLog, ExistingLogIsTruncatedAndMadePrivate) {
    TempDir tmp;
    auto log = tmp / "ombrix_debug.log";
    omb::test::write_text(log, "old run\n");
    ::chmod(log.c_str(), 0644);
    auto r = run_child([&] {
        omb::app::start_debug_log(log);
        omb::app::exit_process(0);
    });
    EXPECT_EQ(r.status, 0);
    std::string text = read_text(log);
    EXPECT_EQ(text.find("old run"), std::string::npos);
    struct stat st{};
    ::stat(log.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashLog, HeaderAndTrace) {
    TempDir tmp;
    std::string trace;
    try {
        try {
            throw std::out_of_range("inner problem");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer context"));
        }
    } catch (...) {
        trace = omb::app::describe_exception(std::current_exception());
    }
    EXPECT_EQ(trace, "std::runtime_error: outer context\n  caused by std::out_of_range: inner problem\n");
    omb::app::write_crash_log(tmp / "omb_crash.log", "/d/omb_data.json", trace);
    std::string text = read_text(tmp / "omb_crash.log");
    std::regex header("^OMB krasch \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n[^\n:]+: [^\n]+\nDATA_FILE: /d/omb_data.json\n\n");
    EXPECT_TRUE(std::regex_search(text, header)) << text;
    EXPECT_EQ(text.substr(text.size() - trace.size()), trace);
}

}  // namespace
