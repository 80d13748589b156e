#include "ui_fixture.h"

namespace omb::ui {
namespace {

using testing::UiTest;

TEST_F(UiTest, LightThemeStylesAndRoundedTabs) {
    EXPECT_TRUE(theme.light_theme);
    EXPECT_EQ(tk->cget(".", "-background"), "#F5F0E8");
    EXPECT_EQ(tk->call({"ttk::style", "theme", "use"}), "clam");
    struct Case { const char* style; const char* option; const char* value; } cases[] = {
        {"TLabel", "-foreground", "#2A231C"},
        {"Header.TLabel", "-font", "{DejaVu Sans} 14 bold"},
        {"Treeview", "-rowheight", "28"},
        {"Accent.TButton", "-background", "#C47B5A"},
        {"TScrollbar", "-troughcolor", "#F5F0E8"},
        {"Consult.Horizontal.TProgressbar", "-background", "#9B7BB8"},
        {"Meetings.Horizontal.TProgressbar", "-troughcolor", "#E0D8CC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk->call({"ttk::style", "lookup", c.style, c.option}), c.value) << c.style << " " << c.option;
    EXPECT_EQ(theme.tab_accent_colors, (std::vector<std::string>{"#9B7BB8", "#5B8EC4", "#8A8278"}));
    ASSERT_EQ(theme.rounded_tab_styles.size(), 3u);
    EXPECT_EQ(theme.rounded_tab_styles[1], "_RTab1.TNotebook");
    // 38 x 28 images; the top-left pixel is page background, the bottom-left is fill.
    const std::string sel0 = theme.rounded_tab_images.at(0);
    EXPECT_EQ(tk->call({"image", "width", sel0}), "38");
    EXPECT_EQ(tk->call({"image", "height", sel0}), "28");
    EXPECT_EQ(tk->call({sel0, "get", 0, 0}), "245 240 232");
    EXPECT_EQ(tk->call({sel0, "get", 0, 27}), "155 123 184");
    EXPECT_EQ(tk->call({sel0, "get", 19, 0}), "155 123 184");
    // A notebook can use the style.
    std::string nb = tk->widget("ttk::notebook", ".", {"-style", "_RTab0.TNotebook"});
    tk->call({nb, "add", tk->widget("ttk::frame", nb), "-text", "A"});
    tk->call({"pack", nb});
    tk->update();
}

}  // namespace
}  // namespace omb::ui
