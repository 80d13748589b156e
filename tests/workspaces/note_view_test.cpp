// The Consultation note view in the real window: headings shown, copy labels
// that copy the current text, undo after a rendering, Copy and the format dropdown.
#include "workspace_fixture.h"

#include "engine/notes/omb_formats.h"

namespace omb::workspaces::testing {
namespace {

using Note = engine::Note;

class NoteViewTest : public WorkspaceTest {
protected:
    void SetUp() override { start(); }
    // The labels embedded in the note box, in text order.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        const std::string dump = tk().call({trans().text, "dump", "-window", "1.0", "end"});
        const int n = std::stoi(tk().call({"llength", dump}));
        for (int i = 0; i + 2 < n; i += 3) out.push_back(tk().call({"lindex", dump, i + 1}));
        return out;
    }
    // Each label's line, the heading it follows.
    std::vector<std::string> label_lines() {
        std::vector<std::string> out;
        for (const auto& l : labels()) {
            const std::string at = tk().call({trans().text, "index", l});
            out.push_back(tk().call({trans().text, "get", at + " linestart", at}));
        }
        return out;
    }
};

TEST_F(NoteViewTest, WhichHeadingsShowAndHow) {
    struct Case { const char* name; const char* note; std::vector<std::string> shown; } cases[] = {
        {"SOAP", R"({"Chief Complaint": "Cough", "Subjective": "3 days", "Objective": "T 38", "Assessment": "Viral"})",
         {"Chief Complaint", "Subjective", "Objective", "Assessment"}},
        {"Swedish", R"({"Kontaktorsak": "Hosta", "Aktuellt": "Sedan 3 d", "Bedömning": "Viros"})",
         {"Kontaktorsak", "Aktuellt", "Bedömning"}},
        {"rule-based, one empty", R"({"Aktuellt": "a", "Allmäntillstånd": "b", "Psykiskt status": "", "Hjärta": "c",
          "Lungor": "d", "Buk": "e", "Neurologi": "f", "Hud": "g", "Bedömning": "h", "Ordination": "i"})",
         {"Aktuellt", "Allmäntillstånd", "Hjärta", "Lungor", "Buk", "Neurologi", "Hud", "Bedömning", "Ordination"}},
        {"referral, actions and the sick-leave pair", R"({"Aktivitetsbegränsning": "kan ej lyfta", "Aktuellt": "Rygg",
          "Remisstext": "Till ortoped", "_actions": ["remiss"], "Funktionsnedsättning": "nedsatt rörlighet",
          "Bedömning": "Lumbago"})",
         {"Aktuellt", "Bedömning", "Funktionsnedsättning", "Aktivitetsbegränsning"}},
        {"empty note", "{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Note note = Note::parse(c.note);
        trans()._trans_render_journal(note);
        tk().update();
        EXPECT_EQ(label_lines(), c.shown) << "one label right after each heading name";
        const std::string all = box(trans().text);
        if (c.shown.empty()) {
            EXPECT_EQ(all, "");
            continue;
        }
        std::string want;
        for (const auto& h : c.shown) want += h + "\n" + note[h].get<std::string>() + "\n\n";
        want.pop_back();  // one line end after the last text
        EXPECT_EQ(all, want);
        EXPECT_EQ(all.find("Till ortoped"), std::string::npos);
    }
}

TEST_F(NoteViewTest, AHeadingsLabelCopiesItsTextAsNowEdited) {
    show_page(0);
    set_clipboard("before");
    trans()._trans_render_journal(Note::parse(R"({"Aktuellt": "Hosta", "Ordination": "Alvedon 500 mg x 4", "Hud": "ua"})"));
    tk().update();
    // The user corrects the dose.
    const std::string at = tk().call({trans().text, "search", "500 mg", "1.0"});
    tk().call({trans().text, "delete", at, at + " +3c"});
    tk().call({trans().text, "insert", at, "1000"});
    const auto l = labels();
    ASSERT_EQ(l.size(), 3u);
    click(l[1]);
    EXPECT_EQ(clipboard(), "Alvedon 1000 mg x 4");
    EXPECT_EQ(trans().status(), "Ordination copied");
    click(l[2]);
    EXPECT_EQ(clipboard(), "ua") << "the last heading runs to the end";
    // A heading emptied by the user copies nothing.
    const std::string first = tk().call({trans().text, "search", "Hosta", "1.0"});
    tk().call({trans().text, "delete", first, first + " lineend"});
    click(l[0]);
    EXPECT_EQ(clipboard(), "ua");
}

TEST_F(NoteViewTest, UndoAfterARenderingKeepsTheLabels) {
    show_page(0);
    trans()._trans_render_journal(Note::parse(R"({"Aktuellt": "First note"})"));
    trans()._trans_render_journal(Note::parse(R"({"Aktuellt": "Second note", "Bedömning": "ok"})"));
    tk().update();
    const std::string before = box(trans().text);
    tk().call({"focus", "-force", trans().text});
    tk().call({"event", "generate", trans().text, "<Control-z>"});
    tk().update();
    EXPECT_EQ(box(trans().text), before);
    EXPECT_EQ(labels().size(), 2u);
    // The user's own edits still undo.
    tk().call({trans().text, "insert", "end", " typed"});
    tk().call({trans().text, "edit", "separator"});
    tk().call({trans().text, "edit", "undo"});
    EXPECT_EQ(box(trans().text), before);
    // Nor does undo bring back a note that Clear all took away.
    click(trans().clear_btn->path(), 10, 8);
    tk().call({"focus", "-force", trans().text});
    tk().call({"event", "generate", trans().text, "<Control-z>"});
    tk().update();
    EXPECT_EQ(box(trans().text), "");
}

TEST_F(NoteViewTest, CopyTakesTheEditedNoteAndTheShownSickLeaveTexts) {
    show_page(0);
    trans()._trans_render_journal(Note::parse(R"({"Aktuellt": "Rygg"})"));
    tk().call({trans().text, "insert", "2.end", " och nacke"});
    trans()._trans_show_dfa("nedsatt", "");
    click(trans().copy_btn->path(), 10, 8);
    EXPECT_EQ(clipboard(), "Aktuellt\nRygg och nacke\n\n\u2550\u2550\u2550 Sick leave certificate (DFA) \u2550\u2550\u2550\n"
                           "\nFunktionsnedsättning:\nnedsatt\n");
    trans()._trans_hide_dfa();
    click(trans().copy_btn->path(), 10, 8);
    EXPECT_EQ(clipboard(), "Aktuellt\nRygg och nacke");
    EXPECT_EQ(trans()._trans_parse_edited_text().dump(), R"({"Aktuellt":"Rygg och nacke"})");
}

TEST_F(NoteViewTest, ChoosingAFormatSavesItAndTellsTheEngineAndSettings) {
    show_page(0);
    std::vector<std::string> synced;
    trans().sync_settings_format = [&](const std::string& id) { synced.push_back(id); };
    ASSERT_TRUE(trans().fmt_dropdown);
    EXPECT_EQ(tk().get_var(trans()._trans_fmt_var), engine::get_format_name(engine::get_default_format(app::APP_LANG)))
        << "nothing saved: the language's default";
    // Its label opens the list.
    click(tk().call({"lindex", tk().call({"winfo", "children", trans().fmt_dropdown->path()}), 0}));
    tk().run_until([&] { return trans().fmt_dropdown->overlay_open(); }, 2000);
    const std::string inner =
        tk().call({"lindex", tk().call({"winfo", "children", trans().fmt_dropdown->overlay_path()}), 0});
    std::string freeform;
    for (const std::string& item : [&] {
             std::vector<std::string> v;
             const std::string kids = tk().call({"winfo", "children", inner});
             for (int i = 0, n = std::stoi(tk().call({"llength", kids})); i < n; ++i)
                 v.push_back(tk().call({"lindex", kids, i}));
             return v;
         }())
        if (tk().cget(item, "-text") == "Free-form") freeform = item;
    ASSERT_FALSE(freeform.empty());
    click(freeform);
    EXPECT_EQ(saved_settings()["journal_format"], "freeform");
    EXPECT_EQ(tk().get_var(trans()._trans_fmt_var), "Free-form");
    EXPECT_EQ(synced, std::vector<std::string>{"freeform"});
    EXPECT_EQ(engine_formats, std::vector<std::string>{"freeform"});
}

TEST_F(WorkspaceTest, TheDropdownShowsTheSavedFormat) {
    struct Case { const char* saved; const char* shown; } cases[] = {
        {R"({"journal_format": "swedish"})", "Svenskt format"},
        {R"({"journal_format": "no-such-format"})", "SOAP"},
    };
    for (const auto& c : cases) {
        app.reset();
        start(c.saved);
        EXPECT_EQ(tk().get_var(trans()._trans_fmt_var), c.shown) << c.saved;
    }
}

}  // namespace
}  // namespace omb::workspaces::testing
