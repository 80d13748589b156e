// The application object creates its automation layer while it is built,
// and creating it opens nothing.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ehr_hooks.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "ehr/memory_scene.h"
#include "ehr/tc_uia.h"

namespace omb::ehr::test {
namespace {

namespace fs = std::filesystem;

TEST(EhrInApp, ConstructorFillsTheLayerWithoutOpeningTheDesktop) {
    fs::path dir = fs::temp_directory_path() / ("omb_ehr_app_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "omb_data.json") << R"({"phrases": []})";
    auto scene = std::make_shared<mem::Scene>();
    mem::build_ehr_main_window(*scene);
    int opened = 0;
    app::ehr_hooks().make_uia = [&] {
        return std::make_shared<TCUIA>(
            [&, scene] {
                ++opened;
                return scene->services();
            },
            false);
    };
    {
        app::HAS_TC_UIA = false;
        app::OmbrixApp without(dir / "omb_data.json");
        EXPECT_EQ(without._uia, nullptr);
    }
    app::HAS_TC_UIA = true;
    app::OmbrixApp app(dir / "omb_data.json");
    ASSERT_NE(app._uia, nullptr);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(scene->counters->reads, 0);
    // The first use opens it.
    EXPECT_TRUE(app._uia->ensure_tc());
    EXPECT_EQ(opened, 1);
    app::ehr_hooks().make_uia = nullptr;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace omb::ehr::test
