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
#include "ehr/tc_wait.h"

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
    app::ehr_hooks().make_waiter = [&] {
        return std::make_shared<TCWaiter>(
            [&, scene] {
                ++opened;
                return scene->services();
            },
            0.15, false);
    };
    {
        app::HAS_TC_UIA = false;
        app::HAS_TC_WAIT = false;
        app::OmbrixApp without(dir / "omb_data.json");
        EXPECT_EQ(without._uia, nullptr);
        EXPECT_EQ(without._waiter, nullptr);
    }
    app::HAS_TC_UIA = true;
    app::HAS_TC_WAIT = true;
    app::OmbrixApp app(dir / "omb_data.json");
    ASSERT_NE(app._uia, nullptr);
    ASSERT_NE(app._waiter, nullptr);
    EXPECT_EQ(app._waiter->poll_interval, 0.15);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(scene->counters->reads, 0);
    // The first use opens it.
    EXPECT_TRUE(app._uia->ensure_tc());
    EXPECT_EQ(opened, 1);
    app::ehr_hooks().make_uia = nullptr;
    app::ehr_hooks().make_waiter = nullptr;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace omb::ehr::test
