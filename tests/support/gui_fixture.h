// The base of the GUI tests: each test gets an X server of its own (so no
// other client takes the keyboard focus or the clipboard) and a temporary home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "private_display.h"
#include "test_util.h"
#include "tk/interp.h"

namespace omb::test {

// A private display and a temporary home, in place before the test's body
// (and any Tk interpreter) starts.
class GuiTest : public ::testing::Test {
protected:
    GuiTest() {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    }
    void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

    PrivateDisplay display;
    TempDir home;
};

// Processes events until every timer due within `ms` from now has run,
// however late a loaded machine runs them: Tcl fires timers in the order they
// fall due, so a marker timer set now for `ms` fires after them.
inline void run_timers_due_within(tk::Interp& tk, int ms) {
    tk.eval("set ::omb_test_timers_done 0; after " + std::to_string(ms) + " {set ::omb_test_timers_done 1}");
    ASSERT_TRUE(tk.run_until([&] { return tk.get_var("::omb_test_timers_done") == "1"; }, 30000));
}

}  // namespace omb::test
