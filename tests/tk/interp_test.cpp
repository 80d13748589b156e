#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tk/interp.h"

namespace omb::tk {
namespace {

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk = std::make_unique<Interp>();
        tk->eval("wm geometry . 300x200+0+0; update");
    }
    void TearDown() override { tk.reset(); }
    // Gives the keyboard focus to `w` (no window manager runs under Xvfb).
    void focus(const std::string& w) {
        tk->update();
        tk->call({"focus", "-force", w});
        tk->update();
    }
    // A mapped frame: Tk delivers events only to windows that exist on screen.
    std::string frame() {
        std::string f = tk->widget("frame", ".", {"-width", 20, "-height", 20});
        tk->call({"pack", f});
        tk->update();
        return f;
    }
    std::unique_ptr<Interp> tk;
};

TEST_F(InterpTest, OutsideTextIsNeverEvaluated) {
    namespace fs = std::filesystem;
    fs::path marker = fs::temp_directory_path() / "omb_tk_injection_marker";
    fs::remove(marker);
    const std::string names[] = {
        "[exec touch " + marker.string() + "].wav",
        "{unbalanced",
        "$env(HOME) \\n ; set x 1",
        "\"quoted\" }",
    };
    for (const auto& n : names) {
        std::string lbl = tk->widget("label", ".", {"-text", n});
        EXPECT_EQ(tk->cget(lbl, "-text"), n);
        tk->set_var("omb_v", n);
        EXPECT_EQ(tk->get_var("omb_v"), n);
        EXPECT_EQ(tk->call({"string", "length", n}), std::to_string(n.size()));
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(InterpTest, WidgetTextKeepsSupplementaryCharactersAndNul) {
    const std::string t = std::string("\xF0\x9F\x8E\x99 note\0end", 13);
    std::string e = tk->widget("entry", ".");
    tk->call({e, "insert", "end", t});
    EXPECT_EQ(tk->call({e, "get"}), t);
}

TEST_F(InterpTest, FailingCallThrowsWithTclMessage) {
    try {
        tk->call({"nosuchcommand", "x"});
        FAIL() << "no exception";
    } catch (const TkError& e) {
        EXPECT_NE(std::string(e.what()).find("invalid command name"), std::string::npos);
    }
    std::string r;
    EXPECT_FALSE(tk->try_call({"nosuchcommand"}, &r));
}

TEST_F(InterpTest, CommandReceivesArgumentsAndReturnsResult) {
    std::string cmd = tk->command(
        [](const std::vector<std::string>& a) { return a.size() == 2 ? a[0] + "|" + a[1] : "?"; },
        "join");
    EXPECT_EQ(tk->call({cmd, "å [b]", "\xF0\x9F\x98\x80"}), "å [b]|\xF0\x9F\x98\x80");
}

TEST_F(InterpTest, ExceptionInCallbackIsPrintedAndLoopGoesOn) {
    std::string f = frame();
    int after_boom = 0;
    tk->bind(f, "<<Boom>>", [](const Event&) -> bool { throw std::runtime_error("boom 42"); }, BindMode::replace,
             "boom handler");
    tk->bind(f, "<<Next>>", [&](const Event&) { ++after_boom; return false; });
    std::string cmd = tk->command(
        [](const std::vector<std::string>&) -> std::string { throw std::logic_error("bad state"); },
        "direct command");

    ::testing::internal::CaptureStderr();
    tk->call({"event", "generate", f, "<<Boom>>"});
    tk->update();
    EXPECT_THROW(tk->call({cmd}), TkError);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boom handler"), std::string::npos) << err;
    EXPECT_NE(err.find("boom 42"), std::string::npos) << err;
    EXPECT_NE(err.find("direct command"), std::string::npos) << err;
    EXPECT_NE(err.find("bad state"), std::string::npos) << err;
    // No error dialog was opened, and events are still handled.
    EXPECT_EQ(tk->call({"winfo", "exists", ".bgerrorDialog"}), "0");
    tk->call({"event", "generate", f, "<<Next>>"});
    EXPECT_EQ(after_boom, 1);
}

TEST_F(InterpTest, PostFromWorkerRunsOnGuiThread) {
    const auto gui = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::thread::id seen;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            tk->post([&] {
                seen = std::this_thread::get_id();
                ++ran;
            });
    });
    worker.join();
    EXPECT_TRUE(tk->run_until([&] { return ran == 50; }, 5000));
    EXPECT_EQ(seen, gui);
}

TEST_F(InterpTest, PostedExceptionIsPrinted) {
    ::testing::internal::CaptureStderr();
    bool second = false;
    tk->post([] { throw std::runtime_error("posted failure"); });
    tk->post([&] { second = true; });
    tk->run_until([&] { return second; }, 2000);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("posted failure"), std::string::npos);
    EXPECT_TRUE(second);
}

TEST_F(InterpTest, AfterRunsLaterAndCancelStopsIt) {
    std::vector<int> order;
    tk->after(30, [&] { order.push_back(30); });
    tk->after(0, [&] { order.push_back(0); });
    auto gone = tk->after(10, [&] { order.push_back(10); });
    tk->cancel(gone);
    EXPECT_TRUE(tk->run_until([&] { return order.size() == 2; }, 2000));
    tk->run_until([] { return false; }, 60);
    EXPECT_EQ(order, (std::vector<int>{0, 30}));
}

TEST_F(InterpTest, BindingCanBreakTheClassBinding) {
    std::string e = tk->widget("entry", ".");
    tk->call({"pack", e});
    focus(e);
    bool block = true;
    int seen = 0;
    tk->bind(e, "<Key-a>", [&](const Event& ev) {
        ++seen;
        EXPECT_EQ(ev.keysym, "a");
        EXPECT_EQ(ev.widget, e);
        return block;
    });
    // Tk drops key events while another client on the display holds the
    // focus: take it back right before each key.
    tk->call({"focus", "-force", e});
    tk->call({"event", "generate", e, "<Key-a>"});
    EXPECT_EQ(tk->call({e, "get"}), "");
    block = false;
    tk->call({"focus", "-force", e});
    tk->call({"event", "generate", e, "<Key-a>"});
    EXPECT_EQ(tk->call({e, "get"}), "a");
    EXPECT_EQ(seen, 2);
}

TEST_F(InterpTest, AppendPrependAndUnbindKeepOtherHandlers) {
    std::string f = frame();
    std::string log;
    auto rec = [&](char c, bool brk) { return [&log, c, brk](const Event&) { log += c; return brk; }; };
    tk->bind(f, "<<V>>", rec('a', false));
    BindId b = tk->bind(f, "<<V>>", rec('b', false), BindMode::append);
    BindId c = tk->bind(f, "<<V>>", rec('c', false), BindMode::prepend);
    tk->call({"event", "generate", f, "<<V>>"});
    EXPECT_EQ(log, "cab");
    tk->unbind(b);
    log.clear();
    tk->call({"event", "generate", f, "<<V>>"});
    EXPECT_EQ(log, "ca");
    // A prepended handler that breaks stops the ones after it.
    tk->unbind(c);
    tk->bind(f, "<<V>>", rec('x', true), BindMode::prepend);
    log.clear();
    tk->call({"event", "generate", f, "<<V>>"});
    EXPECT_EQ(log, "x");
}

TEST_F(InterpTest, HandlerMayRemoveItsOwnBindingOrWidget) {
    std::string f = frame();
    int n = 0;
    BindId self;
    self = tk->bind(f, "<<Once>>", [&](const Event&) {
        ++n;
        tk->unbind(self);
        return false;
    });
    tk->call({"event", "generate", f, "<<Once>>"});
    tk->call({"event", "generate", f, "<<Once>>"});
    tk->update();
    EXPECT_EQ(n, 1);

    std::string g = frame();
    tk->bind(g, "<<Die>>", [&](const Event&) {
        tk->destroy(g);
        return false;
    });
    tk->call({"event", "generate", g, "<<Die>>"});
    tk->update();
    EXPECT_FALSE(tk->exists(g));
}

TEST_F(InterpTest, DestroyReleasesAttachedObjectsAndCommands) {
    std::string f = frame();
    auto obj = std::make_shared<int>(7);
    std::weak_ptr<int> weak = obj;
    tk->attach(f, obj);
    obj.reset();
    std::string cmd = tk->command([](const std::vector<std::string>&) { return std::string("hi"); }, "owned", f);
    EXPECT_EQ(tk->call({cmd}), "hi");
    EXPECT_FALSE(weak.expired());
    tk->destroy(f);
    tk->update();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(tk->call({"info", "commands", cmd}), "");
}

TEST_F(InterpTest, FontArgumentUsesResolvedFamily) {
    std::string l = tk->widget("label", ".", {"-text", "x", "-font", Font{"Segoe UI", 13, true}});
    EXPECT_EQ(tk->cget(l, "-font"), "{DejaVu Sans} 13 bold");
    EXPECT_EQ(tk->call({"font", "actual", tk->cget(l, "-font"), "-family"}), "DejaVu Sans");
}

TEST(InterpLifetime, SecondInterpreterAfterFirst) {
    for (int i = 0; i < 2; ++i) {
        Interp tk;
        bool ran = false;
        tk.post([&] { ran = true; });
        EXPECT_TRUE(tk.run_until([&] { return ran; }, 2000));
    }
}

}  // namespace
}  // namespace omb::tk
