#include "app/ui/omb_icons.h"

#include <filesystem>
#include <fstream>

#include "app/ui/glyphs.h"
#include "tk/fonts.h"
#include "ui_fixture.h"

namespace omb::ui {
namespace {

namespace fs = std::filesystem;
using testing::UiTest;

class IconsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dir = fs::temp_directory_path() / ("omb_icons_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        UiTest::TearDown();
        fs::remove_all(dir);
    }
    // Writes a square GIF of `side` pixels through Tk itself.
    void write_gif(const std::string& name, int side) {
        std::string img = tk->call({"image", "create", "photo", "-width", side, "-height", side});
        tk->call({img, "put", "#C47B5A", "-to", 0, 0, side, side});
        tk->call({img, "write", (dir / (name + ".gif")).string(), "-format", "gif"});
        tk->call({"image", "delete", img});
    }
    fs::path dir;
};

TEST_F(IconsTest, GifIconsAreShrunkByTheRoundedRatio) {
    struct Case { int side, size, expect; } cases[] = {
        {48, 20, 24},  // 2.4 -> 2
        {50, 20, 25},  // 2.5 -> 2 (half to even)
        {70, 20, 18},  // 3.5 -> 4 (half to even), 70/4 rounds up to 18 pixels
        {16, 20, 16},  // smaller than asked: kept
    };
    icons::IconStore store(*tk, dir);
    for (const auto& c : cases) {
        std::string name = "g" + std::to_string(c.side);
        write_gif(name, c.side);
        std::string img = store.get_gif_icon(name, c.size);
        ASSERT_FALSE(img.empty()) << name;
        EXPECT_EQ(std::stoi(tk->call({"image", "width", img})), c.expect) << name;
        EXPECT_EQ(store.get_gif_icon(name, c.size), img);  // cached
    }
    store.clear_gif_cache();
    EXPECT_NE(store.get_gif_icon("g48", 20), "");
}

TEST_F(IconsTest, FolderListingAndMissingIcons) {
    write_gif("copy_button", 18);
    std::ofstream(dir / "Lock.PNG") << "not really a png";
    std::ofstream(dir / "readme.txt") << "x";
    icons::IconStore store(*tk, dir);
    EXPECT_EQ(store.get_gif_icon_names(), (std::vector<std::string>{"Lock", "copy_button"}));
    EXPECT_EQ(store.get_gif_icon("nothing_here"), "");
    // A PNG without the imaging facility falls through to the GIF, here absent.
    EXPECT_EQ(store.get_gif_icon("Lock"), "");
    EXPECT_NE(store.icon("copy_button", 18), "");
    icons::IconStore none(*tk, dir / "missing");
    EXPECT_TRUE(none.get_gif_icon_names().empty());
}

TEST_F(IconsTest, IconWidgetsAndPadlock) {
    write_gif("lock", 20);
    write_gif("copy_button", 18);
    icons::IconStore store(*tk, dir);
    std::string b = store.icon_btn(".", "copy_button", "Copy", 18, {"-bg", "#FFFFFF"});
    EXPECT_NE(tk->cget(b, "-image"), "");
    EXPECT_EQ(tk->cget(b, "-bg"), "#FFFFFF");
    std::string l = store.icon_label(".", "save_button", "Save");
    EXPECT_EQ(tk->cget(l, "-image"), "");
    EXPECT_EQ(tk->cget(l, "-text"), "Save");

    ::testing::internal::CaptureStdout();
    std::string lock = store.get_lock_icon(20);
    EXPECT_NE(lock, "");
    EXPECT_EQ(store.get_lock_icon(20), lock);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "  [lock] Lock icon loaded (20px)\n");  // once: the second call is cached

    icons::IconStore empty(*tk, dir / "missing");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(empty.get_lock_icon(20), "");
    EXPECT_EQ(empty.get_lock_icon(20), "");
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "  [lock] WARNING: lock.png could not be loaded\n");  // once, not at every lock
}

TEST_F(IconsTest, NoImagingMeansNoDrawnIcons) {
    icons::IconStore store(*tk, dir);
    EXPECT_FALSE(icons::IconStore::icon_available());
    auto names = icons::IconStore::get_icon_names();
    EXPECT_EQ(names.size(), 31u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& n : {"mic_white", "globe", "info", "no_such"}) {
        EXPECT_EQ(store.get_icon(n), "") << n;
        EXPECT_EQ(store.icon(n), "") << n;
    }
}

}  // namespace
}  // namespace omb::ui

namespace omb::ui {
namespace {

using FallbackGlyphs = omb::test::GuiTest;

TEST_F(FallbackGlyphs, EveryStandInCanBeDrawnHere) {
    // fonts-symbola is installed by the install script; without it the text
    // stand-ins take over, which glyph() must then return.
    for (const auto& g : fallback_glyphs()) {
        EXPECT_TRUE(tk::glyphs_available(g.glyph)) << g.name;
        EXPECT_EQ(glyph(g.name), tk::glyphs_available(g.glyph) ? g.glyph : g.text) << g.name;
        EXPECT_TRUE(tk::glyphs_available(g.text)) << g.name;
    }
    EXPECT_EQ(glyph("no such"), "");
}

}  // namespace
}  // namespace omb::ui
