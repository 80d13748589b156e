#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/theme.h"
#include "gui_fixture.h"
#include "tk/interp.h"

namespace omb::ui::testing {

// A themed, mapped root window of 800x600 at the screen's corner, on the
// test's own display.
class UiTest : public omb::test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (HasFatalFailure()) return;
        tk = std::make_unique<tk::Interp>();
        theme = apply_light_theme(*tk);
        tk->eval("wm geometry . 800x600+0+0; update");
    }
    void TearDown() override { tk.reset(); }

    void click(const std::string& w, int x = 3, int y = 3) {
        tk->call({"event", "generate", w, "<Button-1>", "-x", x, "-y", y});
        tk->update();
    }
    void show(const std::string& w) {
        tk->call({"pack", w});
        tk->update();
    }
    // Sends a key to `w`, which gets the focus first. Tk drops key events while
    // its application lacks the X focus, and any other client on a shared
    // display may take that focus at any time; taking it back in the same
    // breath, with no event processed in between, makes the key arrive.
    void send_key(const std::string& w, const std::string& sequence, unsigned long time = 0) {
        tk->call({"focus", "-force", w});
        if (time)
            tk->call({"event", "generate", w, sequence, "-time", static_cast<long long>(time)});
        else
            tk->call({"event", "generate", w, sequence});
        tk->update();
    }
    void run_timers_due_within(int ms) { omb::test::run_timers_due_within(*tk, ms); }
    std::string item_fill(const std::string& canvas, const std::string& item) {
        return tk->call({canvas, "itemcget", item, "-fill"});
    }
    int winfo(const char* what, const std::string& w) { return std::stoi(tk->call({"winfo", what, w})); }

    std::unique_ptr<tk::Interp> tk;
    ThemeInfo theme;
};

}  // namespace omb::ui::testing
