// A private accessibility stack for one test: its own Xvfb, its own session
// bus (whose launcher starts the accessibility bus and its registry on
// demand) in a process group of its own, and a private runtime folder for
// the bus sockets. Everything is ended and removed with the fixture; every
// wait is bounded.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "private_display.h"

namespace omb::ehr::test {

class AtspiStack {
public:
    AtspiStack() {
        if (xvfb_.name().empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        char tmpl[] = "/tmp/omb-atspi-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error_ = "no runtime folder";
            return;
        }
        runtime_ = tmpl;
        // setsid: the bus and what it starts (launcher, accessibility bus,
        // registry) share one process group, ended together.
        bus_ = std::make_unique<omb::test::Child>(
            std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + runtime_, "setsid", "dbus-daemon", "--session",
                                     "--nofork", "--print-address=1"},
            xvfb_.name());
        address_ = bus_->line(std::chrono::milliseconds(5000));
        if (address_.empty()) {
            error_ = "dbus-daemon did not start";
            return;
        }
        ::setenv("DISPLAY", xvfb_.name().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::unsetenv("NO_AT_BRIDGE");
    }
    ~AtspiStack() {
        apps_.clear();
        if (bus_ && bus_->pid() > 0) {
            ::kill(-bus_->pid(), SIGTERM);
            // The group's members are not our children: give them a moment, then insist.
            for (int i = 0; i < 20 && ::kill(-bus_->pid(), 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(-bus_->pid(), SIGKILL);
        }
        bus_.reset();
        if (!runtime_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(runtime_, ec);
        }
    }
    // Empty when the stack is up; else what failed.
    const std::string& error() const { return error_; }
    const std::string& display() const { return xvfb_.name(); }

    // A program on this stack (a python script or a binary), its output read
    // line by line. Kept until the fixture ends.
    omb::test::Child& start(std::vector<std::string> argv) {
        std::vector<std::string> a{"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + runtime_};
        a.insert(a.end(), argv.begin(), argv.end());
        apps_.push_back(std::make_unique<omb::test::Child>(a, xvfb_.name()));
        return *apps_.back();
    }

private:
    omb::test::PrivateDisplay xvfb_;
    std::string runtime_, address_, error_;
    std::unique_ptr<omb::test::Child> bus_;
    std::vector<std::unique_ptr<omb::test::Child>> apps_;
};

// True once `f` is; polled every 100 ms for at most `limit`.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return f();
}

// Reads lines until one holds `want` (each line within `each`); all lines go to `seen`.
inline bool read_until(omb::test::Child& c, const std::string& want, std::string* seen = nullptr,
                       std::chrono::milliseconds each = std::chrono::milliseconds(8000)) {
    for (int i = 0; i < 500; ++i) {
        std::string l = c.line(each);
        if (seen) *seen += l + "\n";
        if (l.find(want) != std::string::npos) return true;
        if (l.empty()) return false;
    }
    return false;
}

}  // namespace omb::ehr::test
