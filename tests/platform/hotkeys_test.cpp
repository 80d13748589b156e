// Global hotkeys on a private X server: chords in the listener's notation,
// grabbing, replacing and removing them, and chords sent as synthetic input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/global_hotkeys.h"
#include "child_process.h"
#include "private_display.h"

namespace omb::platform {
namespace {

TEST(ListenerChord, ConvertsTable) {
    struct Case {
        const char* chord;
        const char* listener;
    } cases[] = {
        {"Ctrl+Alt+J", "<ctrl>+<alt>+j"},
        {"ctrl+alt+q", "<ctrl>+<alt>+q"},
        {"shift+escape", "<shift>+<esc>"},
        {" Ctrl + Shift + F1 ", "<ctrl>+<shift>+f1"},
        {"cmd+space", "<cmd>+space"},
        {"q", "q"},
        {"<ctrl>+<alt>+q", "<ctrl>+<alt>+q"},  // already converted
    };
    for (const auto& c : cases) EXPECT_EQ(to_listener_chord(c.chord), c.listener) << c.chord;
}

bool wait_for(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

class HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.name().empty()) << "no private X server";
        hk = std::make_unique<GlobalHotkeys>(x.name());
        ASSERT_TRUE(hk->available());
        // The listener handles key events in order, so once a chord sent
        // after another has been seen, the earlier one has been handled too.
        ASSERT_EQ(hk->add_hotkey("ctrl+alt+k", [this] { ++sentinel; }, nullptr), "<ctrl>+<alt>+k");
    }
    // Sends `combo`, then the sentinel chord, and waits until the sentinel is seen.
    void send_and_settle(const std::string& combo) {
        const int before = sentinel;
        hk->send(combo);
        hk->send("ctrl+alt+k");
        ASSERT_TRUE(wait_for([&] { return sentinel > before; })) << "the sentinel chord never arrived";
    }
    test::PrivateDisplay x;
    std::unique_ptr<GlobalHotkeys> hk;
    std::atomic<int> sentinel{0};
};

TEST_F(HotkeyTest, SentChordFiresTheGrabbedCallback) {
    std::atomic<int> fired{0};
    const std::string handle = hk->add_hotkey("Ctrl+Alt+J", [&] { ++fired; }, nullptr);
    EXPECT_EQ(handle, "<ctrl>+<alt>+j");
    hk->send("ctrl+alt+j");
    EXPECT_TRUE(wait_for([&] { return fired == 1; }));
    hk->send(handle);  // the listener's notation works as well
    EXPECT_TRUE(wait_for([&] { return fired == 2; }));
    // Without all its modifiers the chord does not match.
    send_and_settle("ctrl+j");
    send_and_settle("j");
    EXPECT_EQ(fired, 2);
    // A chord with an unknown key sends nothing and does not throw.
    hk->send("ctrl+alt+nosuchkey");
    send_and_settle("alt+j");
    EXPECT_EQ(fired, 2);
}

TEST_F(HotkeyTest, AddingAChordAgainKeepsOneEntryWithTheLaterCallback) {
    std::atomic<int> first{0}, second{0};
    const std::string a = hk->add_hotkey("ctrl+alt+j", [&] { ++first; }, nullptr);
    const std::string b = hk->add_hotkey("CTRL+ALT+J", [&] { ++second; }, nullptr);
    EXPECT_EQ(a, b);
    send_and_settle("ctrl+alt+j");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // One entry: removing it once releases the chord.
    hk->remove_hotkey(a);
    send_and_settle("ctrl+alt+j");
    EXPECT_EQ(second, 1);
}

TEST_F(HotkeyTest, RemovingReleasesOnlyThatChord) {
    std::atomic<int> fired{0};
    const std::string handle = hk->add_hotkey("ctrl+alt+j", [&] { ++fired; }, nullptr);
    GlobalHotkeys other(x.name());
    std::string why;
    EXPECT_EQ(other.add_hotkey("ctrl+alt+j", [] {}, &why), "") << "held by the first hook";
    EXPECT_NE(why.find("held by another program"), std::string::npos) << why;

    hk->remove_hotkey("<ctrl>+<alt>+x");  // not registered: nothing changes
    send_and_settle("ctrl+alt+j");
    EXPECT_EQ(fired, 1);

    hk->remove_hotkey(handle);
    send_and_settle("ctrl+alt+j");
    EXPECT_EQ(fired, 1) << "removed";
    EXPECT_EQ(other.add_hotkey("ctrl+alt+j", [] {}, &why), "<ctrl>+<alt>+j") << "the key was released: " << why;
}

TEST_F(HotkeyTest, ShiftEscapeIsGrabbedAndSent) {
    std::atomic<int> fired{0};
    EXPECT_EQ(hk->add_hotkey("shift+escape", [&] { ++fired; }, nullptr), "<shift>+<esc>");
    hk->send("shift+escape");
    EXPECT_TRUE(wait_for([&] { return fired == 1; }));
}

TEST_F(HotkeyTest, AWatchedChordFiresAndStillReachesTheFocusedWindow) {
    test::Child wish({"wish"}, x.name());
    wish.send("bind . <Escape> {puts escape; flush stdout}\nwm geometry . 200x100+10+10\nupdate\n"
              "focus -force .\nupdate\nputs ready\nflush stdout\n");
    ASSERT_EQ(wish.line(), "ready");
    std::atomic<int> fired{0};
    std::string why;
    ASSERT_EQ(hk->add_hotkey("escape", [&] { ++fired; }, &why, false), "<esc>") << why;
    // Not grabbed: another hook may still grab the key.
    {
        GlobalHotkeys other(x.name());
        EXPECT_EQ(other.add_hotkey("escape", [] {}, &why), "<esc>") << why;
    }
    hk->send("escape");
    EXPECT_TRUE(wait_for([&] { return fired == 1; }));
    EXPECT_EQ(wish.line(), "escape");
    hk->remove_hotkey("<esc>");
    send_and_settle("escape");
    EXPECT_EQ(fired, 1) << "removed";
    EXPECT_EQ(wish.line(), "escape");
}

}  // namespace
}  // namespace omb::platform
