// The EHR control over X11 on private servers: a wish window of the EHR's
// class is brought forward and text pasted into it from our Tk clipboard;
// without an EHR window nothing is activated and nothing typed; under
// openbox a minimised window comes back and a maximised one stays so.
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "ehr/tk_clipboard_task.h"
#include "ehr/x11_tc_control.h"
#include "platform/x11_windows.h"
#include "private_display.h"
#include "tk/interp.h"

namespace omb::ehr::test {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return f();
}

// An EHR window (.t, with a text) when `ehr`, and always another program's
// window (.o, with a text that counts the keys it gets).
std::string wish_script(bool ehr) {
    std::string s = R"(
fconfigure stdout -encoding utf-8
wm withdraw .
set ::other_keys 0
toplevel .o -class Editor
wm title .o "Anteckningar"
wm geometry .o 300x200+600+100
text .o.x
pack .o.x
bind .o.x <KeyPress> {incr ::other_keys}
proc hex {w} { return [binary encode hex [encoding convertto utf-8 [$w get 1.0 end-1c]]] }
)";
    if (ehr)
        s += R"(
toplevel .t -class DyalogForm
wm title .t "Svensson, Anna - Take Care"
wm geometry .t 400x300+100+100
text .t.x
pack .t.x
focus .t.x
)";
    s += "update\nputs ready\nflush stdout\n";
    return s;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::uint32_t window_titled(platform::X11Windows& w, const std::string& title) {
    std::uint32_t found = 0;
    eventually([&] {
        auto all = w.list();
        if (!all) return false;
        for (std::uint32_t id : *all)
            if (auto t = w.title(id); t && *t == title) found = id;
        return found != 0;
    });
    return found;
}

std::unique_ptr<omb::test::Child> start_openbox(const std::string& display, platform::X11Windows& w) {
    auto wm = std::make_unique<omb::test::Child>(std::vector<std::string>{"openbox", "--sm-disable"}, display);
    if (!eventually([&] { return w.has_ewmh_wm(); })) return nullptr;
    return wm;
}

TEST(EhrX11Control, ActivatesTheEhrWindowAndPastesTextUnchanged) {
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    ::setenv("DISPLAY", xvfb.name().c_str(), 1);
    tk::Interp tk("ombrixtest");
    tk.call({"wm", "withdraw", "."});
    omb::test::Child wish({"wish"}, xvfb.name());
    wish.send(wish_script(true));
    ASSERT_EQ(wish.line(), "ready");
    platform::X11Windows windows(xvfb.name());
    std::uint32_t ehr = window_titled(windows, "Svensson, Anna - Take Care");
    std::uint32_t other = window_titled(windows, "Anteckningar");
    ASSERT_TRUE(ehr && other);
    ASSERT_TRUE(windows.activate(other));
    ASSERT_TRUE(eventually([&] { return windows.front_window() && *windows.front_window() == other; }));

    std::ostringstream log;
    auto control = std::make_shared<X11TcControl>(xvfb.name(), tk_clipboard_setter(tk), nullptr, &log);
    ASSERT_TRUE(control->ok());
    EXPECT_EQ(control->_read_tc_title(), std::optional<std::string>("Svensson, Anna - Take Care"));
    const std::string text = "Citat \"så\" kostar $HOME och `date`\nrad två\r\nslut å";
    // The paste waits for the GUI thread, so it runs on a worker while this thread serves Tk.
    auto done = std::async(std::launch::async, [&] {
        bool front = control->_activate_tc_window();
        auto pasted = control->_tc_paste_text(text);
        return front && pasted.ok();
    });
    while (done.wait_for(10ms) != std::future_status::ready) tk.eval("update");
    EXPECT_TRUE(done.get()) << log.str();
    EXPECT_EQ(*windows.front_window(), ehr);
    std::string got;
    ASSERT_TRUE(eventually([&] {
        wish.send("puts [hex .t.x]\nflush stdout\n");
        tk.eval("update");
        got = from_hex(wish.line());
        return !got.empty();
    }));
    // Tk's text keeps \r\n as typed; nothing else may differ.
    EXPECT_EQ(got, text);
    wish.send("puts $::other_keys\nflush stdout\n");
    EXPECT_EQ(wish.line(), "0");
    // Neither the title nor the text reaches the log.
    EXPECT_EQ(log.str().find("Svensson"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("Citat"), std::string::npos) << log.str();
    control->_release_all_modifiers();
}

TEST(EhrX11Control, WithoutAnEhrWindowNothingIsActivatedOrTyped) {
    for (bool with_wm : {false, true}) {
        SCOPED_TRACE(with_wm ? "openbox" : "bare");
        omb::test::PrivateDisplay xvfb;
        ASSERT_FALSE(xvfb.name().empty());
        platform::X11Windows windows(xvfb.name());
        std::unique_ptr<omb::test::Child> wm;
        if (with_wm) {
            wm = start_openbox(xvfb.name(), windows);
            ASSERT_TRUE(wm);
        }
        omb::test::Child wish({"wish"}, xvfb.name());
        wish.send(wish_script(false) + "focus -force .o.x\n");
        ASSERT_EQ(wish.line(), "ready");
        std::uint32_t other = window_titled(windows, "Anteckningar");
        ASSERT_TRUE(windows.activate(other));
        std::ostringstream log;
        X11TcControl control(xvfb.name(), [](const std::string&) { return true; }, nullptr, &log);
        EXPECT_FALSE(control._activate_tc_window()) << log.str();
        EXPECT_EQ(control._read_tc_title(), std::nullopt);
        wish.send("update\nputs $::other_keys\nflush stdout\n");
        EXPECT_EQ(wish.line(), "0") << log.str();
    }
}

TEST(EhrX11Control, UnderOpenboxAMinimisedWindowIsRestoredAndAMaximisedOneKept) {
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    platform::X11Windows windows(xvfb.name());
    auto wm = start_openbox(xvfb.name(), windows);
    ASSERT_TRUE(wm) << "openbox did not start";
    omb::test::Child wish({"wish"}, xvfb.name());
    wish.send(wish_script(true));
    ASSERT_EQ(wish.line(), "ready");
    std::uint32_t ehr = window_titled(windows, "Svensson, Anna - Take Care");
    std::uint32_t other = window_titled(windows, "Anteckningar");
    ASSERT_TRUE(ehr && other);
    std::ostringstream log;
    X11TcControl control(xvfb.name(), [](const std::string&) { return true; }, nullptr, &log);

    wish.send("wm iconify .t\nupdate\n");
    ASSERT_TRUE(eventually([&] { return windows.minimised(ehr) && *windows.minimised(ehr); }));
    EXPECT_TRUE(control._activate_tc_window()) << log.str();
    EXPECT_FALSE(*windows.minimised(ehr));
    EXPECT_EQ(*windows.front_window(), ehr);

    wish.send("wm attributes .t -zoomed 1\nupdate\n");
    ASSERT_TRUE(eventually([&] { return windows.maximised(ehr) && *windows.maximised(ehr); }));
    ASSERT_TRUE(windows.activate(other));
    ASSERT_TRUE(eventually([&] { return windows.front_window() && *windows.front_window() == other; }));
    EXPECT_TRUE(control._activate_tc_window()) << log.str();
    EXPECT_EQ(*windows.front_window(), ehr);
    EXPECT_TRUE(*windows.maximised(ehr));
    EXPECT_NE(log.str().find("(fönstret är maximerat — bevarar tillstånd)"), std::string::npos);
}

}  // namespace
}  // namespace omb::ehr::test
