// The workspace pages' activity banner in the real window, read back through Tk.
#include <gtest/gtest.h>

#include <sstream>

#include "app_fixture.h"

namespace omb::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> words(const std::string& list) {
    std::istringstream in(list);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class BannerTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        // An Interview page stand-in: a header, the status row and the result box.
        page = tk().widget("frame", app->window().journ_frame, {});
        tk().call({"pack", page, "-fill", "both", "-expand", 1});
        header = tk().widget("label", page, {"-text", "header"});
        status_row = tk().widget("label", page, {"-text", "status"});
        result = tk().widget("text", page, {"-height", 5});
        for (const auto& w : {header, status_row, result}) tk().call({"pack", w, "-fill", "x"});
        canvas = app->_create_progress_banner(page, "journ");
        AppTest::show();
        app->window().select_page(1);
        tk().update();
    }

    // Shows the banner and waits until it is laid out and drawn at its size.
    void show(const std::string& phase, double pct, const std::string& time) {
        app->_generic_show_progress("journ", phase, pct, time, 1);
        tk().run_until([&] { return tk().call({"winfo", "ismapped", canvas}) == "1"; }, 5000);
        tk().update();
    }
    struct Item {
        std::string type, coords, text, fill, font;
    };
    std::vector<Item> items() {
        std::vector<Item> out;
        for (const auto& id : words(tk().call({canvas, "find", "all"}))) {
            Item it;
            it.type = tk().call({canvas, "type", id});
            it.coords = tk().call({canvas, "coords", id});
            it.fill = tk().call({canvas, "itemcget", id, "-fill"});
            if (it.type == "text") {
                it.text = tk().call({canvas, "itemcget", id, "-text"});
                it.font = tk().call({canvas, "itemcget", id, "-font"});
            }
            out.push_back(it);
        }
        return out;
    }
    std::vector<Item> of_type(const std::string& type) {
        std::vector<Item> out;
        for (const auto& it : items())
            if (it.type == type) out.push_back(it);
        return out;
    }
    int width() { return std::stoi(tk().call({"winfo", "width", canvas})); }
    int height() { return std::stoi(tk().call({"winfo", "height", canvas})); }
    std::string tab_fill_state() {
        const auto& t = app->window()._custom_tabs[1];
        return tk().call({t.canvas, "itemcget", t.progress_id, "-state"});
    }

    std::string page, header, status_row, result, canvas;
};

TEST_F(BannerTest, CreatedHiddenWithItsLook) {
    EXPECT_EQ(tk().call({"winfo", "manager", canvas}), "");
    const auto& b = app->_progress_banners.at("journ");
    EXPECT_EQ(b.progress_frame, canvas);
    EXPECT_FALSE(b.progress_visible);
    EXPECT_EQ(tk().call({canvas, "cget", "-height"}), "52");
    EXPECT_EQ(tk().call({canvas, "cget", "-bg"}), "#EDF7ED");
    EXPECT_EQ(tk().call({canvas, "cget", "-highlightthickness"}), "1");
    EXPECT_EQ(tk().call({canvas, "cget", "-highlightbackground"}), "#B8D8B8");
    EXPECT_EQ(app->_BANNER_STATUS_MAP.at("trans"), "trans_status_var");
    EXPECT_EQ(app->_BANNER_STATUS_MAP.at("meet"), "_meet_status_var");
}

TEST_F(BannerTest, FillCoversThePercentOfTheWidth) {
    struct Case {
        double pct;
        double fraction;  // < 0: no fill drawn
    } cases[] = {{0, -1}, {0.05, -1}, {0.2, 0.002}, {50, 0.5}, {100, 1}, {150, 1}, {-20, -1}};
    for (const auto& c : cases) {
        show("Transcribing a.wav...", c.pct, "");
        const auto rects = of_type("rectangle");
        if (c.fraction < 0) {
            EXPECT_TRUE(rects.empty()) << c.pct;
            continue;
        }
        ASSERT_EQ(rects.size(), 1u) << c.pct;
        std::ostringstream want;
        want << "0.0 0.0 " << static_cast<int>(width() * c.fraction) << ".0 " << height() << ".0";
        EXPECT_EQ(rects[0].coords, want.str()) << c.pct;
        EXPECT_EQ(rects[0].fill, "#B8D8B8") << c.pct;
    }
    EXPECT_GT(width(), 700) << "packed across the page";
}

TEST_F(BannerTest, SecondLineJoinsTimeAndPageStatus) {
    struct Case {
        const char* time;
        const char* status;  // nullptr: the page has no status variable
        const char* line;    // "" : no second line
    } cases[] = {
        {"2 min left", "Transcribing", "2 min left  \u25CF Transcribing"},
        {"", "Transcribing", "\u25CF Transcribing"},
        {"2 min left", nullptr, "2 min left"},
        {"2 min left", "", "2 min left"},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        if (c.status) tk().set_var("_journ_status_var", c.status);
        else tk().eval("unset -nocomplain ::_journ_status_var");
        show("Writing interview article...", 50, c.time);
        const auto texts = of_type("text");
        ASSERT_GE(texts.size(), 1u) << c.line;
        EXPECT_EQ(texts[0].text, "Writing interview article...");
        EXPECT_EQ(texts[0].coords, "10.0 10.0");
        EXPECT_EQ(texts[0].fill, "#2E7D32");
        EXPECT_EQ(words(texts[0].font).back(), "bold");
        if (std::string(c.line).empty()) {
            EXPECT_EQ(texts.size(), 1u) << "no second line";
            continue;
        }
        ASSERT_EQ(texts.size(), 2u) << c.line;
        EXPECT_EQ(texts[1].text, c.line);
        EXPECT_EQ(texts[1].coords, "10.0 32.0");
        EXPECT_EQ(texts[1].fill, "#5A5A5A");
    }
    // Without a phase only the second line is drawn.
    tk().set_var("_journ_status_var", "Idle");
    show("", 0, "");
    const auto texts = of_type("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "\u25CF Idle");
}

TEST_F(BannerTest, ShowPacksAfterTheStatusRowOnce) {
    app->_status_rows["journ"] = status_row;
    show("LLM...", 10, "");
    show("LLM...", 20, "");
    EXPECT_EQ(words(tk().call({"pack", "slaves", page})),
              (std::vector<std::string>{header, status_row, canvas, result}));
    const std::string info = tk().call({"pack", "info", canvas});
    EXPECT_NE(info.find("-fill x"), std::string::npos) << info;
    EXPECT_NE(info.find("-padx 4"), std::string::npos) << info;
    EXPECT_NE(info.find("-pady {0 4}"), std::string::npos) << info;
    EXPECT_TRUE(app->_progress_banners.at("journ").progress_visible);
    EXPECT_EQ(tab_fill_state(), "normal");
}

TEST_F(BannerTest, WithoutAStatusRowTheBannerGoesLast) {
    show("LLM...", 10, "");
    EXPECT_EQ(words(tk().call({"pack", "slaves", page})),
              (std::vector<std::string>{header, status_row, result, canvas}));
}

TEST_F(BannerTest, HideUnpacksAndAlwaysClearsTheTabFill) {
    show("Done", 100, "0:42");
    EXPECT_EQ(tab_fill_state(), "normal");
    app->_generic_hide_progress("journ", 1);
    tk().update();
    EXPECT_EQ(tk().call({"winfo", "manager", canvas}), "");
    EXPECT_EQ(tab_fill_state(), "hidden");
    const auto& b = app->_progress_banners.at("journ");
    EXPECT_FALSE(b.progress_visible);
    EXPECT_EQ(b.progress_var, 0);
    EXPECT_EQ(b.phase_var, "Done") << "the texts stay until the next show";
    EXPECT_EQ(b.time_var, "0:42");
    // Hiding a hidden banner still clears the page's fill.
    app->_set_tab_progress(1, 40);
    EXPECT_EQ(tab_fill_state(), "normal");
    app->_generic_hide_progress("journ", 1);
    EXPECT_EQ(tab_fill_state(), "hidden");
}

TEST_F(BannerTest, ANewSizeRedrawsTheFill) {
    show("Transcribing...", 50, "");
    tk().call({"wm", "geometry", ".", "1000x850"});
    tk().run_until([&] { return width() > 900; }, 5000);
    tk().update();
    const auto rects = of_type("rectangle");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].coords, "0.0 0.0 " + std::to_string(width() / 2) + ".0 " + std::to_string(height()) + ".0");
}

TEST_F(BannerTest, AnUnknownPrefixDrawsNothing) {
    app->_generic_redraw_banner("nope");
    app->_generic_show_progress("nope", "x", 30, "", 2);
    app->_generic_hide_progress("nope", 2);
    EXPECT_EQ(app->_progress_banners.count("nope"), 0u);
}

}  // namespace
}  // namespace omb::app
