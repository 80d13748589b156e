#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/theme.h"
#include "tk/interp.h"

namespace omb::ui::testing {

// A themed, mapped root window of 800x600 at the screen's corner.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    std::string item_fill(const std::string& canvas, const std::string& item) {
        return tk->call({canvas, "itemcget", item, "-fill"});
    }
    int winfo(const char* what, const std::string& w) { return std::stoi(tk->call({"winfo", what, w})); }

    std::unique_ptr<tk::Interp> tk;
    ThemeInfo theme;
};

}  // namespace omb::ui::testing
