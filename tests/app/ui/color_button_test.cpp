#include "app/ui/color_button.h"

#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

class ColorButtonTest : public UiTest {
protected:
    std::string parent() {
        std::string f = tk->widget("frame", ".", {"-bg", "#123456"});
        tk->call({"pack", f, "-fill", "both", "-expand", 1});
        return f;
    }
    int text_width(const std::string& text, const tk::Font& f = {"Segoe UI", 10}) {
        return std::stoi(tk->call({"font", "measure", f, text}));
    }
    std::string item_types(ColorButton& b) {
        std::string out;
        std::string ids = tk->call({b.path(), "find", "all"});
        int n = std::stoi(tk->call({"llength", ids}));
        for (int i = 0; i < n; ++i) {
            if (!out.empty()) out += " ";
            out += tk->call({b.path(), "type", tk->call({"lindex", ids, i})});
        }
        return out;
    }
    int line_height(const tk::Font& f = {"Segoe UI", 10}) {
        return std::stoi(tk->call({"font", "metrics", f, "-linespace"}));
    }
};

TEST_F(ColorButtonTest, SizeFollowsTextImageAndPadding) {
    std::string p = parent();
    auto empty = ColorButton::create(*tk, p);
    EXPECT_EQ(empty->width(), 24);
    EXPECT_EQ(empty->height(), std::max(line_height() + 4, 18));

    auto text = ColorButton::create(*tk, p, {.text = "Spela in", .padx = 10, .pady = 5});
    EXPECT_EQ(text->width(), text_width("Spela in") + 20);
    EXPECT_EQ(text->height(), line_height() + 10);

    std::string img = tk->call({"image", "create", "photo", "-width", 16, "-height", 40});
    auto both = ColorButton::create(*tk, p, {.text = "Mic", .image = img});
    EXPECT_EQ(both->width(), 16 + 6 + text_width("Mic") + 12);
    EXPECT_EQ(both->height(), 40 + 4);
    auto only = ColorButton::create(*tk, p, {.image = img});
    EXPECT_EQ(only->width(), 16 + 12);
    EXPECT_EQ(std::stoi(tk->cget(only->path(), "-width")), only->width());
    // The canvas shows the parent's colour outside the rounded shape.
    EXPECT_EQ(tk->cget(only->path(), "-background"), "#123456");
}

TEST_F(ColorButtonTest, CornerRadiusRule) {
    std::string p = parent();
    auto b = ColorButton::create(*tk, p, {.text = "x"});
    show(b->path());
    struct Case { int w, h, r; } cases[] = {{60, 18, 9}, {60, 30, 10}, {14, 40, 7}};
    for (const auto& c : cases) {
        // The geometry manager hands the new size over.
        tk->configure(b->path(), {"-width", c.w, "-height", c.h});
        tk->update();
        EXPECT_EQ(b->width(), c.w);
        EXPECT_EQ(b->radius(), c.r) << c.w << "x" << c.h;
        // One polygon with twelve points is the background item.
        EXPECT_EQ(tk->call({b->path(), "type", b->background_item()}), "polygon");
        EXPECT_EQ(tk->call({"llength", tk->call({b->path(), "coords", b->background_item()})}), "24");
    }
}

TEST_F(ColorButtonTest, ClickHoverAndDisabledStates) {
    std::string p = parent();
    int clicks = 0;
    auto b = ColorButton::create(*tk, p, {.text = "Go", .command = [&] { ++clicks; }, .bg = "#5A8A5A",
                                          .activebackground = "#4A7A4A"});
    show(b->path());
    click(b->path());
    EXPECT_EQ(clicks, 1);
    tk->call({"event", "generate", b->path(), "<Enter>"});
    EXPECT_EQ(item_fill(b->path(), b->background_item()), "#4A7A4A");
    tk->call({"event", "generate", b->path(), "<Leave>"});
    EXPECT_EQ(item_fill(b->path(), b->background_item()), "#5A8A5A");
    EXPECT_EQ(tk->cget(b->path(), "-cursor"), "hand2");

    b->configure({{"state", "disabled"}});
    EXPECT_EQ(b->cget("state"), "disabled");
    EXPECT_EQ(tk->cget(b->path(), "-cursor"), "");
    click(b->path());
    tk->call({"event", "generate", b->path(), "<Enter>"});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(item_fill(b->path(), b->background_item()), "#5A8A5A");
    EXPECT_EQ(b->cget("bg"), "#5A8A5A");  // disabling keeps the colours

    for (const char* s : {"normal", "readonly", "active"}) {
        b->configure({{"state", "disabled"}});
        b->configure({{"state", s}});
        EXPECT_FALSE(b->disabled()) << s;
    }
    EXPECT_EQ(tk->cget(b->path(), "-cursor"), "hand2");
    click(b->path());
    EXPECT_EQ(clicks, 2);
}

TEST_F(ColorButtonTest, StartsDisabledAndWithoutActiveColourUsesBackground) {
    std::string p = parent();
    bool called = false;
    auto b = ColorButton::create(*tk, p, {.text = "x", .command = [&] { called = true; }, .bg = "#C47B5A",
                                          .state = "disabled"});
    show(b->path());
    click(b->path());
    EXPECT_FALSE(called);
    b->configure({{"state", "normal"}});
    tk->call({"event", "generate", b->path(), "<Enter>"});
    EXPECT_EQ(item_fill(b->path(), b->background_item()), "#C47B5A");
}

TEST_F(ColorButtonTest, ConfigureRedrawsGrowsAndPassesOtherOptions) {
    std::string p = parent();
    auto b = ColorButton::create(*tk, p, {.text = "3", .fg = "#ffffff"});
    const int w0 = b->width();
    b->configure({{"text", "Transkriberar 12 av 340 filer"}, {"fg", "#000000"}});
    EXPECT_EQ(b->cget("text"), "Transkriberar 12 av 340 filer");
    EXPECT_GT(b->width(), w0);
    EXPECT_EQ(b->width(), text_width("Transkriberar 12 av 340 filer") + 12);
    EXPECT_EQ(item_types(*b), "polygon text");
    // A shorter text keeps the size.
    b->configure({{"text", "1"}});
    EXPECT_EQ(b->width(), text_width("Transkriberar 12 av 340 filer") + 12);
    // Unknown options go to the canvas.
    b->configure({{"cursor", "watch"}});
    EXPECT_EQ(b->cget("cursor"), "watch");
    // An image set later is drawn at once.
    std::string img = tk->call({"image", "create", "photo", "-width", 8, "-height", 8});
    b->configure({{"image", img}});
    EXPECT_EQ(item_types(*b), "polygon image text");
    b->configure({{"image", ""}});
    EXPECT_EQ(item_types(*b), "polygon text");
}

TEST_F(ColorButtonTest, CommandMayDestroyTheButton) {
    std::string p = parent();
    std::string path;
    auto b = ColorButton::create(*tk, p, {.text = "Close", .command = [&] { tk->destroy(path); }});
    path = b->path();
    std::weak_ptr<ColorButton> weak = b;
    b.reset();
    show(path);
    click(path);
    tk->update();
    EXPECT_FALSE(tk->exists(path));
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace omb::ui
