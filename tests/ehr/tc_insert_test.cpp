// Note insertion over the in-memory EHR: a note form whose headings take the
// focus when selected, and a keyboard whose Ctrl+V, Ctrl+A and Delete act on it.
#include <sstream>

#include <gtest/gtest.h>

#include "ehr/memory_keys.h"
#include "ehr/memory_scene.h"
#include "ehr/tc_insert.h"

namespace omb::ehr::test {
namespace {

class FakePage : public app::ConsultationNote {
public:
    Journal note;
    std::string key = "Planerat";
    bool sick_visible = false;
    std::string impairment, limitation;
    std::vector<std::string> statuses;
    Journal parsed_note() override { return note; }
    std::vector<std::pair<std::string, std::string>> journal_templates() override {
        return {{"Planerat", "Läk Planerat mottagningsbesök"},
                {"Oplanerat", "Läk Oplanerat mottagningsbesök"},
                {"Distans", "Läk Distanskontakt"}};
    }
    std::string template_key() override { return key; }
    bool sick_leave_visible() override { return sick_visible; }
    std::string sick_leave_impairment() override { return impairment; }
    std::string sick_leave_limitation() override { return limitation; }
    void set_status(const std::string& line) override { statuses.push_back(line); }
};

std::vector<std::string> form_headings() {
    std::vector<std::string> out = clearable_headings();
    out.push_back("Diagnoser");
    return out;
}

class InsertTest : public ::testing::Test {
protected:
    InsertTest() {
        w = mem::build_ehr_main_window(scene);
        uia = std::make_shared<TCUIA>(scene.services(), false, &log);
        seams.ask_yes_no = [this](const std::string& title, const std::string& m) {
            asked.push_back(title + "|" + m);
            return answer;
        };
        seams.show_info = [this](const std::string& t, const std::string& m) { boxes.push_back(t + "|" + m); };
        seams.show_error = seams.show_info;
        seams.hide = [this] { ++hides; };
        seams.watch_escape = [this](std::function<void()> cb) {
            escape = std::move(cb);
            return true;
        };
        seams.unwatch_escape = [this] {
            escape = nullptr;
            ++unwatches;
        };
        seams.start_worker = [](std::function<void()> f) { f(); };
        seams.post_gui = [](std::function<void()> f) { f(); };
        seams.set_clipboard = [this](const std::string& t) { gui_clipboard.push_back(t); };
    }

    // An open note form, each heading holding an old text.
    void open_form(std::vector<std::string> headings = form_headings()) {
        form = mem::add_journal_form(w, headings);
        for (const auto& n : form->kids) n->value = "gammal " + n->name_;
        keys->attach(form);
    }
    std::string value(const std::string& heading) {
        for (const auto& n : form->kids)
            if (n->name_ == heading) return n->value;
        return "<none>";
    }
    std::shared_ptr<TcInsertion> make(bool with_uia = true) {
        return std::make_shared<TcInsertion>(page, keys, with_uia ? uia : nullptr, scene.clock, abort, seams, &log);
    }
    int count_keys(const std::string& k) const { return static_cast<int>(std::count(keys->keys.begin(), keys->keys.end(), k)); }
    // What every path must leave behind.
    void expect_cleaned_up() {
        EXPECT_GE(keys->releases, 1);
        EXPECT_FALSE(escape) << "Escape still watched";
        EXPECT_FALSE(abort.load());
    }

    mem::Scene scene;
    mem::EhrMainWindow w;
    mem::NodePtr form;
    std::ostringstream log;
    std::shared_ptr<TCUIA> uia;
    std::shared_ptr<mem::EhrKeyboard> keys = std::make_shared<mem::EhrKeyboard>();
    FakePage page;
    std::atomic<bool> abort{false};
    InsertionSeams seams;
    bool answer = true;
    std::vector<std::string> asked, boxes, gui_clipboard;
    std::function<void()> escape;
    int hides = 0, unwatches = 0;
};

TEST_F(InsertTest, AnOpenNoteEndsHoldingExactlyTheNoteAndKeepsPreservedHeadings) {
    open_form();
    page.note = {{"Aktuellt", "Hosta sedan 3 dagar"}, {"Diagnoser", "J06.9"}, {"Bedömning", "Virus"},
                 {"Ordination", "Vila"}, {"Kontaktorsak", "Hosta \"$x\" `y`\nrad två"}};
    make()->_trans_insert_in_tc();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Befintlig anteckning detekterad i TC.\nFyller i 5 rubrik(er)"), std::string::npos);
    EXPECT_NE(asked[0].find("  • Diagnoser\n"), std::string::npos);  // listed, though never written
    for (const std::string& h : clearable_headings()) {
        std::string expected = h == "Aktuellt"       ? "Hosta sedan 3 dagar"
                               : h == "Bedömning"    ? "Virus\n\nOrdination:\nVila"
                               : h == "Kontaktorsak" ? "Hosta \"$x\" `y`\nrad två"
                                                     : "";
        EXPECT_EQ(value(h), expected) << h;
    }
    EXPECT_EQ(value("Diagnoser"), "gammal Diagnoser");
    EXPECT_EQ(count_keys("delete"), 23);
    EXPECT_EQ(hides, 1);
    expect_cleaned_up();
    EXPECT_EQ(unwatches, 1);
    // No sick-leave text: clipboard and status line untouched.
    EXPECT_TRUE(gui_clipboard.empty());
    EXPECT_TRUE(page.statuses.empty());
    // No note text in the log.
    EXPECT_EQ(log.str().find("Hosta"), std::string::npos);
    EXPECT_EQ(log.str().find("Virus"), std::string::npos);
}

TEST_F(InsertTest, ANewNoteComesFromTheChosenTemplateAndTheSickLeaveTextGoesToTheClipboard) {
    auto menu = w.window->add(ct::MenuItem, "Journalmallar - Läkare", "", {900, 100, 1000, 120});
    auto entry = w.window->add(ct::MenuItem, "Mall: Läk Distanskontakt (läkare)", "", {900, 130, 1000, 150});
    entry->with({mem::Pat::Invoke});
    entry->on_invoke = [this](mem::Node&) {
        open_form();
        for (const auto& n : form->kids) n->value.clear();  // a fresh template
    };
    page.key = "Distans";
    page.note = {{"Aktuellt", "Ont i ryggen"}};
    page.sick_visible = true;
    page.impairment = "Nedsatt rörlighet";
    make()->_trans_insert_in_tc();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Skapar ny 'Distans'-anteckning med 2 rubrik(er):"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("📋 DFA-fält"), std::string::npos);
    ASSERT_TRUE(form);
    EXPECT_EQ(value("Aktuellt"), "Ont i ryggen");
    EXPECT_EQ(value("Socialt"), "");
    EXPECT_EQ(count_keys("delete"), 0);
    EXPECT_EQ(gui_clipboard, (std::vector<std::string>{"Funktionsnedsättning:\nNedsatt rörlighet"}));
    EXPECT_EQ(page.statuses, (std::vector<std::string>{"Journal inserted. DFA text in clipboard (Ctrl+V)"}));
    expect_cleaned_up();
}

TEST_F(InsertTest, AMissingHeadingIsSkippedWithoutADelete) {
    std::vector<std::string> headings = form_headings();
    headings.erase(std::find(headings.begin(), headings.end(), "Socialt"));
    open_form(headings);
    page.note = {{"Socialt", "Bor ensam"}, {"Aktuellt", "Yrsel"}};
    make()->_trans_insert_in_tc();
    EXPECT_EQ(value("Aktuellt"), "Yrsel");
    EXPECT_EQ(count_keys("delete"), 22);
    EXPECT_EQ(count_keys("ctrl+a"), 22);
    EXPECT_EQ(count_keys("ctrl+v"), 1);
    ASSERT_EQ(page.statuses.size(), 1u);
    EXPECT_NE(page.statuses[0].find("Not written: Socialt."), std::string::npos) << page.statuses[0];
    EXPECT_NE(log.str().find("rubrik ej funnen: Socialt"), std::string::npos);
    expect_cleaned_up();
}

TEST_F(InsertTest, EscapeStopsBeforeTheNextStep) {
    open_form();
    page.note = {{"Aktuellt", "Yrsel"}};
    // During the first clearing step's wait (after the detection's 0.3 s and the worker's 1 s).
    double now = scene.clock->elapsed();
    scene.clock->at(now + 0.3 + 1.0 + 0.05, [this] {
        ASSERT_TRUE(escape);
        escape();
    });
    auto ins = make();
    ins->_trans_insert_in_tc();
    EXPECT_EQ(ins->last_outcome().kind, RunOutcome::stopped);
    EXPECT_EQ(keys->keys, (std::vector<std::string>{"ctrl+a"}));
    EXPECT_EQ(value("Aktuellt"), "gammal Aktuellt");
    EXPECT_NE(log.str().find("*** Escape — avbryter! ***"), std::string::npos);
    expect_cleaned_up();
}

TEST_F(InsertTest, AFailSafeTripStopsTheRunAndStillCleansUp) {
    open_form();
    page.note = {{"Aktuellt", "Yrsel"}};
    keys->fail_safe_at_press = 3;
    auto ins = make();
    ins->_trans_insert_in_tc();
    EXPECT_EQ(ins->last_outcome().kind, RunOutcome::stopped);
    EXPECT_EQ(keys->keys.size(), 3u);
    expect_cleaned_up();
}

TEST_F(InsertTest, FailedActivationRunsNothing) {
    for (bool with_uia : {true, false}) {
        SCOPED_TRACE(with_uia ? "detected by the layer" : "no layer");
        open_form();
        boxes.clear();
        page.note = {{"Aktuellt", "Yrsel"}};
        keys->activation_works = false;
        keys->keys.clear();
        keys->releases = 0;
        auto ins = make(with_uia);
        ins->_trans_insert_in_tc();
        EXPECT_TRUE(keys->keys.empty());
        EXPECT_EQ(value("Aktuellt"), "gammal Aktuellt");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Nothing was inserted"), std::string::npos);
        expect_cleaned_up();
        form->remove();
    }
}

TEST_F(InsertTest, AnEmptyNoteOrANoChangesNothing) {
    open_form();
    page.note = {{"Aktuellt", "  "}};
    make()->_trans_insert_in_tc();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Empty|No clinical note text to insert."}));
    EXPECT_EQ(keys->activations, 0);
    page.note = {{"Aktuellt", "Yrsel"}};
    answer = false;
    make()->_trans_insert_in_tc();
    EXPECT_TRUE(keys->keys.empty());
    EXPECT_EQ(hides, 0);
}

TEST_F(InsertTest, TheOpenersFallBackToTheirChordsAndRunNothingWithoutTheWindow) {
    w.tree_item("Beställningar")->remove();
    auto ins = make();
    ins->_action_open_lab();
    EXPECT_EQ(ins->last_outcome().kind, RunOutcome::done);
    EXPECT_EQ(keys->keys, (std::vector<std::string>{"ctrl+shift+l"}));  // "Nytt" was clicked
    EXPECT_EQ(w.button("Nytt")->invokes, 1);
    keys->activation_works = false;
    keys->keys.clear();
    make()->_action_open_remiss();
    EXPECT_TRUE(keys->keys.empty());
    EXPECT_EQ(w.button("Nytt")->invokes, 1);
}

}  // namespace
}  // namespace omb::ehr::test
