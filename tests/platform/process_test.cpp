// The process runner against real programs: what the child gets (arguments,
// standard input, process group, descriptors), how it ended, and time-outs
// that must end the whole group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"

namespace omb::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProcessResult run(std::vector<std::string> argv, std::chrono::milliseconds timeout = 0ms,
                  std::chrono::milliseconds grace = 2000ms) {
    ProcessOptions o;
    o.argv = std::move(argv);
    o.timeout = timeout;
    o.kill_grace = grace;
    return run_process(o);
}

// A process that has ended and been reaped, or is at least no longer running.
bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
    auto r = run({"sh", "-c", "echo out; echo err >&2; printf 'no newline'; exit 3"});
    EXPECT_EQ(r.outcome, ProcessOutcome::exited) << r.error;
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "out\nno newline");
    EXPECT_EQ(r.err, "err\n");
}

TEST(Process, ArgumentsArriveVerbatimWithoutAShell) {
    const std::vector<std::string> args = {"a b", "$(touch /tmp/omb-never)", "*", ";", "'\"", "", "--x=y z", "å✅"};
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv);
    ASSERT_EQ(r.outcome, ProcessOutcome::exited) << r.error;
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_FALSE(std::ifstream("/tmp/omb-never").good());
}

TEST(Process, ChildGetsNullInputItsOwnGroupAndNoOtherDescriptors) {
    // A descriptor of ours without close-on-exec must still not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    auto r = run({"sh", "-c", "readlink /proc/$$/fd/0; cut -d' ' -f5 /proc/$$/stat; echo $$; ls /proc/$$/fd"});
    ::close(leaky);
    ASSERT_EQ(r.outcome, ProcessOutcome::exited) << r.error;
    std::istringstream in(r.out);
    std::string input, pgid, pid;
    std::getline(in, input);
    std::getline(in, pgid);
    std::getline(in, pid);
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(pgid, pid) << "leads its own process group";
    EXPECT_NE(std::stol(pgid), static_cast<long>(::getpgrp()));
    std::vector<std::string> fds;
    for (std::string fd; std::getline(in, fd);) fds.push_back(fd);
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Process, ExitSignalAndFailureToStartAreToldApart) {
    auto killed = run({"sh", "-c", "kill -KILL $$"});
    EXPECT_EQ(killed.outcome, ProcessOutcome::signalled);
    EXPECT_EQ(killed.signal, SIGKILL);

    for (const char* missing : {"omb-no-such-program", "/nonexistent/omb-prog"}) {
        auto r = run({missing, "x"});
        EXPECT_EQ(r.outcome, ProcessOutcome::not_started) << missing;
        EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
    }
    EXPECT_EQ(run({}).outcome, ProcessOutcome::not_started);

    auto ok = run({"true"});
    EXPECT_EQ(ok.outcome, ProcessOutcome::exited);
    EXPECT_EQ(ok.exit_code, 0);
}

TEST(Process, TimeOutEndsTheWholeGroup) {
    // The program and a child it started; both must be gone afterwards.
    const auto start = Clock::now();
    auto r = run({"sh", "-c", "sleep 30 & echo $!; wait"}, 300ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.outcome, ProcessOutcome::timed_out);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_LT(took, 5s);
    ASSERT_FALSE(r.out.empty());
    EXPECT_TRUE(gone(std::stoi(r.out))) << "the child outlived the time-out";
}

TEST(Process, TimeOutUsesSigkillWhenSigtermIsIgnored) {
    const auto start = Clock::now();
    auto r = run({"sh", "-c", "trap '' TERM; sleep 30 & echo $!; while :; do sleep 1; done"}, 200ms, 300ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.outcome, ProcessOutcome::timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_GE(took, 450ms) << "SIGTERM got its grace period";
    EXPECT_LT(took, 5s);
    ASSERT_FALSE(r.out.empty());
    EXPECT_TRUE(gone(std::stoi(r.out)));
}

TEST(Process, ALeftoverChildHoldingTheOutputDoesNotKeepTheCallerWaiting) {
    const auto start = Clock::now();
    auto r = run({"sh", "-c", "sleep 30 & echo $!"});
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(r.outcome, ProcessOutcome::exited);
    ASSERT_FALSE(r.out.empty());
    ::kill(std::stoi(r.out), SIGKILL);
}

TEST(Process, StreamedOutputArrivesWhileTheProgramRuns) {
    ProcessOptions o;
    o.argv = {"sh", "-c", "echo one; echo warn >&2; sleep 0.5; echo two"};
    std::string out, err;
    Clock::time_point first_chunk{};
    o.on_stdout = [&](std::string_view chunk) {
        if (out.empty()) first_chunk = Clock::now();
        out += chunk;
    };
    o.on_stderr = [&](std::string_view chunk) { err += chunk; };
    auto r = run_process(o);
    const auto end = Clock::now();
    EXPECT_EQ(r.outcome, ProcessOutcome::exited);
    EXPECT_EQ(out, "one\ntwo\n");
    EXPECT_EQ(err, "warn\n");
    EXPECT_TRUE(r.out.empty() && r.err.empty()) << "streamed output is not captured as well";
    EXPECT_GE(end - first_chunk, 300ms) << "the first line came only at the end";
}

TEST(Process, ACallbackThatThrowsLeavesNothingRunning) {
    ProcessOptions o;
    o.argv = {"sh", "-c", "echo $$; sleep 30"};
    std::string pid;
    o.on_stdout = [&](std::string_view chunk) {
        pid.assign(chunk.substr(0, chunk.find('\n')));
        throw std::runtime_error("stop");
    };
    EXPECT_THROW(run_process(o), std::runtime_error);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(gone(std::stoi(pid)));
}

TEST(Process, ConcurrentRunsKeepTheirOwnOutput) {
    std::vector<std::thread> threads;
    std::vector<ProcessResult> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = run({"sh", "-c", "sleep 0.$1; echo $1", "sh", std::to_string(i)}); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i].out, std::to_string(i) + "\n");
}

}  // namespace
}  // namespace omb::platform
