// Window listing, activation and XTest input against a real Tk window on a
// private X server, without a window manager and under openbox.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11_input.h"
#include "platform/x11_windows.h"
#include "child_process.h"
#include "private_display.h"

namespace omb::platform {
namespace {

using namespace std::chrono_literals;

const char* kTitle = "Ombrix prov åäö";

const char* kScript = R"(
fconfigure stdout -encoding utf-8
wm withdraw .
toplevel .t -class OmbProbe
wm title .t "Ombrix prov åäö"
wm geometry .t 320x200+200+150
entry .t.e
button .t.b -text Hit -command {puts clicked; flush stdout}
pack .t.e -fill x
pack .t.b -expand 1 -fill both
bind .t.e <Return> {puts "got:[.t.e get]"; flush stdout}
update
puts ready
flush stdout
)";

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return f();
}

class X11Services : public ::testing::TestWithParam<bool> {};

TEST_P(X11Services, TkWindowListedActivatedClickedAndFailSafeTrips) {
    const bool with_wm = GetParam();
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
    std::unique_ptr<omb::test::Child> wm;
    X11Windows windows(xvfb.name());
    ASSERT_TRUE(windows.ok()) << windows.open_error();
    if (with_wm) {
        wm = std::make_unique<omb::test::Child>(std::vector<std::string>{"openbox", "--sm-disable"}, xvfb.name());
        ASSERT_TRUE(eventually([&] { return windows.has_ewmh_wm(); })) << "openbox did not start";
    } else {
        EXPECT_FALSE(windows.has_ewmh_wm());
    }
    omb::test::Child wish({"wish"}, xvfb.name());
    wish.send(kScript);
    ASSERT_EQ(wish.line(), "ready");

    std::uint32_t win = 0;
    ASSERT_TRUE(eventually([&] {
        auto all = windows.list();
        if (!all) return false;
        for (std::uint32_t w : *all)
            if (auto t = windows.title(w); t && *t == kTitle) win = w;
        return win != 0;
    })) << "the Tk window was not listed";
    auto cls = windows.wm_class(win);
    ASSERT_TRUE(cls) << cls.error;
    EXPECT_EQ(cls->class_name, "OmbProbe");
    EXPECT_EQ(*windows.visible(win), true);
    EXPECT_EQ(*windows.minimised(win), false);
    EXPECT_EQ(*windows.maximised(win), false);
    auto pid = windows.pid(win);
    ASSERT_TRUE(pid) << pid.error;
    EXPECT_EQ(static_cast<pid_t>(*pid), wish.pid());
    auto geo = windows.geometry(win);
    ASSERT_TRUE(geo) << geo.error;
    EXPECT_EQ(geo->width, 320);
    EXPECT_EQ(geo->height, 200);

    ASSERT_TRUE(windows.activate(win));
    EXPECT_TRUE(eventually([&] {
        auto f = windows.front_window();
        return f && *f == win;
    })) << "the window did not come to the front";

    X11Input input(xvfb.name());
    ASSERT_TRUE(input.ok()) << input.open_error();
    ASSERT_TRUE(eventually([&] { return (geo = windows.geometry(win)) && geo->x > 0; }));
    auto clicked = input.click(geo->x + geo->width / 2, geo->y + geo->height - 40);
    ASSERT_TRUE(clicked) << clicked.error;
    EXPECT_EQ(wish.line(), "clicked");

    // Typing into the entry, with a letter the keyboard map lacks, then Enter.
    wish.send("focus -force .t.e\nupdate\n");
    ASSERT_TRUE(input.click(geo->x + geo->width / 2, geo->y + 8));
    auto typed = input.type_text("Åsa-12");
    ASSERT_TRUE(typed) << typed.error;
    ASSERT_TRUE(input.chord({"enter"}));
    EXPECT_EQ(wish.line(), "got:Åsa-12");

    // Off screen is an error, not a corner move.
    EXPECT_FALSE(input.click(5000, 10));
    // The pointer parked in a corner: the next action is refused as a fail-safe trip.
    ASSERT_TRUE(input.move(0, 0));
    auto refused = input.click(geo->x + 10, geo->y + 10);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.fail_safe);
    EXPECT_FALSE(input.chord({"ctrl", "v"}));
    EXPECT_EQ(wish.line(500ms), "");  // nothing reached the window
}

INSTANTIATE_TEST_SUITE_P(BareAndOpenbox, X11Services, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

TEST(X11ServicesWithoutDisplay, OpenFailsWithAReason) {
    X11Windows w(":987654");
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.open_error().empty());
    EXPECT_FALSE(w.list());
    X11Input in(":987654");
    EXPECT_FALSE(in.ok());
    EXPECT_FALSE(in.click(1, 1));
}

TEST(KeyNames, MapToKeysyms) {
    EXPECT_EQ(keysym_of_name("ctrl"), 0xffe3u);
    EXPECT_EQ(keysym_of_name("Enter"), 0xff0du);
    EXPECT_EQ(keysym_of_name("f5"), 0xffc2u);
    EXPECT_EQ(keysym_of_name("V"), static_cast<unsigned long>('v'));
    EXPECT_EQ(keysym_of_name("no-such-key"), 0u);
}

}  // namespace
}  // namespace omb::platform
