// Saving a text box as a Word document through the application object.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app_fixture.h"

namespace omb::app {
namespace {

namespace fs = std::filesystem;

class SaveDocxTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        box = app->tk().widget("text", ".", {});
    }
    void put(const std::string& text) {
        app->tk().call({box, "delete", "1.0", "end"});
        app->tk().call({box, "insert", "1.0", text});
    }
    std::string box;
};

TEST_F(SaveDocxTest, EmptyBoxOpensNoDialog) {
    put("  \n\t\n");
    app->_save_text_to_docx(box, "ClinicalNote");
    EXPECT_TRUE(app->save_offers.empty());
}

TEST_F(SaveDocxTest, OffersTheDatedNameAndWritesTheFile) {
    put("── Bedömning ──\nText 😀\n");
    app->save_answer = (home / "out.docx").string();
    app->_save_text_to_docx(box, "MeetingMinutes");
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    ASSERT_EQ(app->save_offers, std::vector<std::string>{std::string("MeetingMinutes_") + date + ".docx"});
    EXPECT_TRUE(app->errors.empty());
    EXPECT_GT(fs::file_size(home / "out.docx"), 0u);
    // Cancelling writes nothing.
    app->save_answer.clear();
    app->_save_text_to_docx(box, "Dictation");
    EXPECT_EQ(app->save_offers.size(), 2u);
    EXPECT_TRUE(app->errors.empty());
}

TEST_F(SaveDocxTest, MissingFolderGivesTheErrorBoxAndNoFile) {
    put("Note text");
    app->save_answer = (home / "missing" / "out.docx").string();
    app->_save_text_to_docx(box, "ClinicalNote");
    ASSERT_EQ(app->errors.size(), 1u);
    EXPECT_EQ(app->errors[0].rfind("Error|Could not save:\n", 0), 0u) << app->errors[0];
    EXPECT_FALSE(fs::exists(home / "missing"));
    EXPECT_EQ(app->tk().call({box, "get", "1.0", "end-1c"}), "Note text");
}

}  // namespace
}  // namespace omb::app
