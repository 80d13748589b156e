// The application object creates its automation layer while it is built,
// and creating it opens nothing.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ehr_hooks.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "ehr/app_insertion.h"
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

class NotePage : public app::ConsultationNote {
public:
    std::vector<std::pair<std::string, std::string>> parsed_note() override { return {{"Aktuellt", "Hosta"}}; }
    std::vector<std::pair<std::string, std::string>> journal_templates() override { return {}; }
    std::string template_key() override { return "Planerat"; }
    bool sick_leave_visible() override { return false; }
    std::string sick_leave_impairment() override { return ""; }
    std::string sick_leave_limitation() override { return ""; }
    void set_status(const std::string&) override {}
};

class AskingApp : public app::OmbrixApp {
public:
    using OmbrixApp::OmbrixApp;
    bool _ask_yes_no(const std::string&, const std::string& title, const std::string& message) override {
        asked = title + "|" + message;
        return false;
    }
    std::string asked;
};

TEST(EhrInApp, TheInsertionAsksThroughTheAppsDialogAndNoRunsNothing) {
    fs::path dir = fs::temp_directory_path() / ("omb_ehr_ins_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "omb_data.json") << R"({"phrases": []})";
    app::HAS_TC_UIA = false;
    AskingApp app(dir / "omb_data.json");
    NotePage page;
    auto insertion = make_app_insertion(app, page);
    insertion->_trans_insert_in_tc();
    EXPECT_NE(app.asked.find("Insert into TakeCare|Ingen öppen anteckning detekterad."), std::string::npos)
        << app.asked;
    EXPECT_FALSE(app._abort.load());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace omb::ehr::test
