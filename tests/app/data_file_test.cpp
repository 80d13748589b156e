// An unreadable data file in the real window: the user is told before
// anything is saved, and the file itself is never written over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/omb_app.h"
#include "gui_fixture.h"

namespace omb::app {
namespace {

namespace fs = std::filesystem;

struct BoxApp : OmbrixApp {
    using OmbrixApp::OmbrixApp;
    std::vector<std::string> boxes;
    void _show_error(const std::string& title, const std::string& message) override {
        boxes.push_back(title + "|" + message);
        // While the box is up nothing may have been saved.
        saved_while_shown = fs::exists(data().broken_file_aside());
    }
    void _end_process(int) override {}
    bool saved_while_shown = false;
};

// On a display of its own.
using UnreadableDataFile = test::GuiTest;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(UnreadableDataFile, IsShownOnceThenMovedAsideBeforeTheFirstSave) {
    const fs::path dir = fs::temp_directory_path() / ("omb_unreadable_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "omb_data.json";
    const std::string broken = R"({"phrases": [{"id": "bp", "name": "bp", "content": "Blodtr)";
    std::ofstream(file) << broken;
    {
        BoxApp app(file);
        EXPECT_TRUE(app.boxes.empty()) << "constructing shows nothing yet";
        EXPECT_THROW(app._set_setting("language", "de"), std::runtime_error) << "not before the user knows";
        EXPECT_EQ(read(file), broken);

        app._show(4);
        ASSERT_EQ(app.boxes.size(), 1u);
        const std::string& box = app.boxes[0];
        EXPECT_NE(box.find(file.string()), std::string::npos) << box;
        EXPECT_NE(box.find(app.data().load_error()), std::string::npos) << box;
        const fs::path aside = app.data().broken_file_aside();
        EXPECT_NE(box.find(aside.string()), std::string::npos) << box;
        EXPECT_FALSE(app.saved_while_shown);
        EXPECT_EQ(read(file), broken) << "showing changes nothing";

        // Shown again while the same file is still unreadable: no second box.
        app._show(0);
        EXPECT_EQ(app.boxes.size(), 1u);

        app._set_setting("language", "de");
        EXPECT_EQ(read(aside), broken) << "the original is where the box said";
        EXPECT_NE(read(file).find("\"language\": \"de\""), std::string::npos);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace omb::app
