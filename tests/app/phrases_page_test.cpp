// The Phrases page in the real window: find, copy, add, edit and delete.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.h"

namespace omb::app {
namespace {

namespace fs = std::filesystem;

class PhrasePageTest : public test::AppTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (HasFatalFailure()) return;
        make_app(R"({"phrases": [
            {"id": "bp", "name": "bp", "content": "Blodtryck 120/80"},
            {"id": "bpx", "name": "bpx", "content": "Line one\nline two"},
            {"id": "abp", "name": "abp", "content": "Ambulatory"},
            {"id": "smile", "name": "smile", "content": "Glad 😀 patient"},
            {"id": "hx", "name": "hx", "content": "first history"},
            {"id": "hx-2", "name": "hx", "content": "second history"}]})");
        app->_build_deferred_tabs();
        show();
        app->window().select_page(4);
        // The page gives its search field the focus 100 ms after it is built;
        // on a loaded machine that timer could otherwise fire in mid-test.
        run_timers_due_within(100);
    }
    PhrasesPage& page() { return app->phrases(); }
    std::string selected() { return tk().call({page().phrase_tree, "selection"}); }
    std::string rows() { return tk().call({page().phrase_tree, "children", ""}); }
    std::string clipboard() { return tk().call({"clipboard", "get"}); }
    // What another X client pastes, read while the window keeps serving it.
    std::string pasted_elsewhere() {
        FILE* p = ::popen("xclip -o -selection clipboard -target UTF8_STRING 2>/dev/null", "r");
        if (!p) return "<popen failed>";
        const int fd = ::fileno(p);
        std::string out;
        bool eof = false;
        tk().run_until([&] {
            struct pollfd pfd{fd, POLLIN, 0};
            while (!eof && ::poll(&pfd, 1, 0) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) eof = true;
                else out.append(buf, static_cast<size_t>(n));
            }
            return eof;
        }, 10000);
        ::pclose(p);
        return out;
    }
};

TEST_F(PhrasePageTest, TypingSelectsTheBestMatchWithoutFiltering) {
    EXPECT_EQ(rows(), "bp bpx abp smile hx hx-2");
    EXPECT_EQ(selected(), "");
    struct Case { const char* text; const char* selection; } cases[] = {
        {"bpx", "bpx"}, {"p", "bp"}, {"", "bp"}, {"zzz-nowhere", "bp"}, {"glad", "smile"}, {"AMBUL", "abp"},
    };
    for (const auto& c : cases) {
        tk().set_var(page().search_var, c.text);
        tk().update();
        EXPECT_EQ(selected(), c.selection) << c.text;
        EXPECT_EQ(rows(), "bp bpx abp smile hx hx-2") << "the list is never filtered";
    }
    const std::string preview = tk().call({page().phrase_tree, "set", "bpx", "preview"});
    EXPECT_EQ(preview, "Line one line two");
}

TEST_F(PhrasePageTest, EnterCopiesTheTextIncludingEmojiAndSameNamedPhrases) {
    key(page().search_entry, "<Return>");  // nothing selected: the first row
    EXPECT_EQ(clipboard(), "Blodtryck 120/80");
    tk().set_var(page().search_var, "smile");
    tk().update();
    key(page().search_entry, "<Return>");
    EXPECT_EQ(clipboard(), "Glad 😀 patient");
    // Two phrases named hx are two rows; each copies its own text.
    tk().call({page().phrase_tree, "selection", "set", "hx-2"});
    key(page().phrase_tree, "<Return>");
    EXPECT_EQ(clipboard(), "second history");
    // Down from the field moves to the next row and into the list.
    tk().call({page().phrase_tree, "selection", "set", "bp"});
    key(page().search_entry, "<Down>");
    EXPECT_EQ(selected(), "bpx");
    EXPECT_EQ(tk().call({"focus"}), page().phrase_tree);
    key(page().phrase_tree, "<Return>");
    EXPECT_EQ(clipboard(), "Line one\nline two");
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal") << "the window stays shown";
    // Typing in the list continues the search text; BackSpace shortens it.
    tk().set_var(page().search_var, "ab");
    tk().update();
    key(page().phrase_tree, "<KeyPress-x>");
    EXPECT_EQ(tk().get_var(page().search_var), "abx");
    EXPECT_EQ(tk().call({"focus"}), page().search_entry);
    key(page().phrase_tree, "<KeyPress-BackSpace>");
    EXPECT_EQ(tk().get_var(page().search_var), "ab");
    EXPECT_EQ(selected(), "abp");
}

TEST_F(PhrasePageTest, EnterCopiesOnlyWhatTheTextSelectsAsRealUtf8) {
    const std::string text = "\xF0\x9F\x98\x80 \xF0\xA0\x9C\x8E \xC3\xA5";  // "😀 𠜎 å"
    app->data().add_phrase("emo", text);
    page()._update_phrase_list();
    tk().set_var(page().search_var, "emo");
    tk().update();
    key(page().search_entry, "<Return>");
    EXPECT_EQ(pasted_elsewhere(), text) << "another program pastes the same bytes";
    const std::string status = tk().call({page().phrase_status_label, "cget", "-text"});

    // Text no phrase matches: the list keeps showing the earlier match, but
    // Enter copies nothing and says so.
    tk().set_var(page().search_var, "zz");
    tk().update();
    EXPECT_EQ(selected(), "emo");
    key(page().search_entry, "<Return>");
    EXPECT_EQ(pasted_elsewhere(), text) << "the clipboard is as it was";
    const std::string note = tk().call({page().phrase_status_label, "cget", "-text"});
    EXPECT_NE(note.find("nothing was copied"), std::string::npos) << note;
    tk().set_var(page().search_var, "bp");
    tk().update();
    EXPECT_EQ(tk().call({page().phrase_status_label, "cget", "-text"}), status) << "the note goes with the text";
    key(page().search_entry, "<Return>");
    EXPECT_EQ(pasted_elsewhere(), "Blodtryck 120/80");
}

TEST_F(PhrasePageTest, PhrasesWithoutAnIdOrWithATakenOneAreRows) {
    std::ofstream(data_file()) << R"({"phrases": [
        {"id": "bp", "name": "bp", "content": "one"},
        {"name": "bp", "content": "two"},
        {"id": "bp", "name": "other", "content": "three"},
        "not a phrase"]})";
    app->_show(4);
    tk().update();
    EXPECT_EQ(rows(), "bp bp-2 other");
    tk().call({page().phrase_tree, "selection", "set", "other"});
    key(page().phrase_tree, "<Return>");
    EXPECT_EQ(clipboard(), "three");
}

TEST_F(PhrasePageTest, AddEditAndDeleteThroughTheDialogs) {
    page()._add_phrase_dialog();
    tk().update();
    auto d = page()._phrase_dialog;
    // Blank fields are refused and the dialog stays.
    tk().call({d.name_entry, "insert", 0, "   "});
    key(d.name_entry, "<Control-s>");
    ASSERT_EQ(app->warnings, std::vector<std::string>{"Missing|Fill in all fields."});
    EXPECT_TRUE(tk().exists(d.top));
    // A phrase named like an existing one gets an id of its own.
    tk().call({d.name_entry, "delete", 0, "end"});
    tk().call({d.name_entry, "insert", 0, "hx"});
    tk().call({d.text, "insert", "1.0", "third 🩺\n\n"});
    key(d.text, "<KeyRelease>");
    EXPECT_EQ(tk().call({d.count, "cget", "-text"}), "7 characters");
    key(d.name_entry, "<Control-s>");
    EXPECT_FALSE(tk().exists(d.top));
    ASSERT_EQ(app->data().phrases.size(), 7u);
    const std::string new_id = app->data().phrases[6]["id"];
    EXPECT_EQ(new_id, "hx-3") << "hx and hx-2 are taken";
    EXPECT_EQ(app->data().phrases[6]["content"], "third 🩺");
    EXPECT_EQ(tk().call({page().phrase_tree, "set", new_id, "name"}), "hx");

    // Edit renames and keeps the row key; no row is selected afterwards.
    tk().call({page().phrase_tree, "selection", "set", "bp"});
    page()._edit_phrase_dialog();
    tk().update();
    d = page()._phrase_dialog;
    EXPECT_EQ(tk().call({"wm", "title", d.top}), "Edit phrase: bp");
    tk().call({d.name_entry, "delete", 0, "end"});
    tk().call({d.name_entry, "insert", 0, "bt"});
    key(d.name_entry, "<Control-s>");
    EXPECT_FALSE(tk().exists(d.top));
    EXPECT_EQ(tk().call({page().phrase_tree, "set", "bp", "name"}), "bt");
    EXPECT_EQ(selected(), "");

    // Delete asks with the name as it was at opening.
    tk().call({page().phrase_tree, "selection", "set", "hx"});
    page()._edit_phrase_dialog();
    tk().update();
    d = page()._phrase_dialog;
    tk().call({d.name_entry, "insert", "end", "zz"});
    app->warnings.clear();
    // Press the Delete button.
    const std::string del = tk().eval("set r {}; foreach w [winfo children [winfo parent " + d.count +
                    "]] {if {[winfo class $w] eq {TButton} && [$w cget -text] eq {Delete}} {set r $w}}; set r");
    ASSERT_FALSE(del.empty());
    tk().call({del, "invoke"});
    tk().update();
    EXPECT_EQ(app->warnings, std::vector<std::string>{"ask|Delete the phrase \"hx\"?"});
    EXPECT_EQ(rows(), "bp bpx abp smile hx-2 hx-3");
    // The store was saved at once.
    std::ifstream in(data_file());
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(file.find("\"bt\""), std::string::npos);
    EXPECT_EQ(file.find("first history"), std::string::npos);
}

TEST_F(PhrasePageTest, FailedSaveIsShownTheDialogKeepsTheTextAndARetryAddsOnce) {
    // The data file's place is taken by a folder, so no save can replace it.
    fs::rename(data_file(), home / "kept.json");
    fs::create_directories(data_file() / "x");
    page()._add_phrase_dialog();
    tk().update();
    auto d = page()._phrase_dialog;
    tk().call({d.name_entry, "insert", 0, "fullA"});
    tk().call({d.text, "insert", "1.0", "kept text"});
    for (int i = 0; i < 3; ++i) {
        key(d.name_entry, "<Control-s>");
        ASSERT_EQ(app->warnings.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(app->warnings[i].rfind("Error|Could not save:", 0), 0u) << app->warnings[i];
        ASSERT_TRUE(tk().exists(d.top));
        EXPECT_EQ(tk().call({d.text, "get", "1.0", "end-1c"}), "kept text");
    }
    // What failed is not in the list the next save writes.
    EXPECT_EQ(app->data().phrases.size(), 6u);
    EXPECT_FALSE(app->data().has_unsaved_changes());

    fs::remove_all(data_file());
    fs::rename(home / "kept.json", data_file());
    key(d.name_entry, "<Control-s>");
    EXPECT_FALSE(tk().exists(d.top));
    EXPECT_EQ(rows(), "bp bpx abp smile hx hx-2 fullA") << "added once, under its own name";
    std::ifstream in(data_file());
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(ojson::parse(file)["phrases"], app->data().phrases) << "the list and the file agree";
}

}  // namespace
}  // namespace omb::app
