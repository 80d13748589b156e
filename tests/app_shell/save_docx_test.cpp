// Saving a text box as a Word document through the application object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/omb_app.h"

namespace omb::app {
namespace {

namespace fs = std::filesystem;

struct SaveApp : OmbrixApp {
    using OmbrixApp::OmbrixApp;
    std::vector<std::string> asked;  // initial file names offered
    std::string answer;
    std::vector<std::string> errors;
    std::string _ask_save_docx_path(const std::string& initial) override {
        asked.push_back(initial);
        return answer;
    }
    void _show_error(const std::string& title, const std::string& message) override {
        errors.push_back(title + "|" + message);
    }
};

class SaveDocxTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("omb_save_docx_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "omb_data.json") << R"({"phrases": []})";
        app = std::make_unique<SaveApp>(dir / "omb_data.json");
        box = app->tk().widget("text", ".", {});
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }
    void put(const std::string& text) {
        app->tk().call({box, "delete", "1.0", "end"});
        app->tk().call({box, "insert", "1.0", text});
    }
    fs::path dir;
    std::unique_ptr<SaveApp> app;
    std::string box;
};

TEST_F(SaveDocxTest, EmptyBoxOpensNoDialog) {
    put("  \n\t\n");
    app->_save_text_to_docx(box, "ClinicalNote");
    EXPECT_TRUE(app->asked.empty());
}

TEST_F(SaveDocxTest, OffersTheDatedNameAndWritesTheFile) {
    put("── Bedömning ──\nText 😀\n");
    app->answer = (dir / "out.docx").string();
    app->_save_text_to_docx(box, "MeetingMinutes");
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    ASSERT_EQ(app->asked, std::vector<std::string>{std::string("MeetingMinutes_") + date + ".docx"});
    EXPECT_TRUE(app->errors.empty());
    EXPECT_GT(fs::file_size(dir / "out.docx"), 0u);
    // Cancelling writes nothing.
    app->answer.clear();
    app->_save_text_to_docx(box, "Dictation");
    EXPECT_EQ(app->asked.size(), 2u);
    EXPECT_TRUE(app->errors.empty());
}

TEST_F(SaveDocxTest, MissingFolderGivesTheErrorBoxAndNoFile) {
    put("Note text");
    app->answer = (dir / "missing" / "out.docx").string();
    app->_save_text_to_docx(box, "ClinicalNote");
    ASSERT_EQ(app->errors.size(), 1u);
    EXPECT_EQ(app->errors[0].rfind("Error|Could not save:\n", 0), 0u) << app->errors[0];
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(app->tk().call({box, "get", "1.0", "end-1c"}), "Note text");
}

}  // namespace
}  // namespace omb::app
