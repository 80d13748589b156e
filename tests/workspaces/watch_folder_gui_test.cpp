// The watch-folder modules in the real window with a scripted transcriber and
// short waits: the results list and its buttons, the count on the toggle, the
// folder chooser, and boxes the user has touched.
#include <filesystem>
#include <mutex>

#include "test_util.h"
#include "workspace_fixture.h"
#include "workspaces/watch_folder_module.h"

namespace omb::workspaces::testing {
namespace {

using namespace std::chrono_literals;
using omb::test::read_text;
using omb::test::write_text;

const std::string kBar = "\u2550\u2550\u2550";

class WatchFolderTest : public WorkspaceTest {
protected:
    omb::test::TempDir tmp;
    fs::path folder = tmp / "in";
    std::vector<std::shared_ptr<WatchFolderModule>> modules;
    std::mutex mu;
    int tries = 0;
    std::vector<std::string> chosen_titles;
    std::string choose_answer;
    ModelStep models;  // the same step on every page; none: no model step

    // The window with a module on each page; `settings` may name folders.
    void start_watching(const std::string& settings) {
        fs::create_directories(folder);
        before_build = [this] {
            modules = add_watch_folders(*app, [this](PageKind) {
                WatchFolderServices s;
                s.transcribe = [this](const std::string& path, const std::function<void(const std::string&)>& cb) {
                    const std::string text = read_text(path);
                    if (fs::path(path).filename().string().rfind("bad", 0) == 0) {
                        std::lock_guard<std::mutex> l(mu);
                        ++tries;
                        throw std::runtime_error("cannot decode");
                    }
                    cb(text);
                    return engine::Segments{{0, 1, text, ""}};
                };
                s.timings.poll = 30ms;
                s.timings.stable = 30ms;
                s.timings.retry = 10ms;
                s.start_delay = 10ms;
                s.models = models;
                s.choose_folder = [this](const std::string& title, const std::string&) {
                    chosen_titles.push_back(title);
                    return choose_answer;
                };
                return s;
            });
        };
        start(settings);
    }
    WatchFolderModule& module(int i = 0) { return *modules.at(static_cast<std::size_t>(i)); }
    std::string toggle_text(int i = 0) { return page(i).wf_toggle_btn->cget("text"); }
    std::vector<std::string> rows(int i = 0) {
        std::vector<std::string> out;
        const std::string lb = module(i).listbox;
        const int n = std::stoi(tk().call({lb, "size"}));
        for (int r = 0; r < n; ++r) out.push_back(tk().call({lb, "get", r}));
        return out;
    }
    bool wait_for(const std::function<bool()>& pred, int ms = 8000) { return tk().run_until(pred, ms); }
    std::string consultation_settings() {
        nlohmann::ordered_json s = {{"watch_folder", folder.string()}};
        return s.dump();
    }
};

TEST_F(WatchFolderTest, ListAddOpenRemoveAndTheCountOnTheToggle) {
    write_text(folder / "a.journal.txt", kBar + " URSPRUNGSTEXT (Whisper) " + kBar + "\r\nTranskript A\r\n\r\n" + kBar +
                                             " m (1.0s) " + kBar + "\r\nAktuellt\r\nHuvudv\u00e4rk.\r\n\r\n");
    write_text(folder / "b.journal.txt", kBar + " URSPRUNGSTEXT (Whisper) " + kBar + "\r\nTranskript B\r\n\r\n" + kBar +
                                             " (ingen LLM tillg\u00e4nglig) " + kBar + "\r\n");
    start_watching(consultation_settings());
    ASSERT_TRUE(wait_for([&] { return rows().size() == 2; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"  a.journal.txt", "  b.journal.txt"}));
    EXPECT_EQ(toggle_text(), " Watch folder (2)");
    ASSERT_TRUE(wait_for([&] { return !module().collapsed(); })) << "stored results open the module";
    // Only the last stored result is open.
    EXPECT_EQ(box(trans().raw_text), "Transkript B");
    ASSERT_TRUE(wait_for([&] { return module().status_text() == "Watching \u2014 active."; }));

    write_text(folder / "c.wav", "Ont i halsen.");
    ASSERT_TRUE(wait_for([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows().back(), "  c.journal.txt");
    EXPECT_EQ(toggle_text(), " Watch folder (3)");
    EXPECT_EQ(trans().status(), "Done \u2014 c.journal.txt");
    EXPECT_EQ(box(trans().raw_text), "Ont i halsen.");
    EXPECT_FALSE(fs::exists(folder / "c.wav"));
    EXPECT_EQ(tk().call({module().listbox, "curselection"}), "2");

    // Open shows the note part as the file holds it and parses the active note from it.
    tk().call({module().listbox, "selection", "clear", 0, "end"});
    tk().call({module().listbox, "selection", "set", 0});
    module()._watch_load_selected();
    EXPECT_EQ(box(trans().raw_text), "Transkript A");
    EXPECT_EQ(box(trans().text), "Aktuellt\nHuvudv\u00e4rk.");
    EXPECT_EQ(trans()._trans_journal.value("Aktuellt", ""), "Huvudv\u00e4rk.");
    EXPECT_EQ(trans().status(), "Done \u2014 a.journal.txt");

    // Remove deletes the result file and the row; the count follows.
    module()._watch_remove_selected();
    EXPECT_FALSE(fs::exists(folder / "a.journal.txt"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"  b.journal.txt", "  c.journal.txt"}));
    EXPECT_EQ(toggle_text(), " Watch folder (2)");
    module()._watch_remove_selected();  // nothing selected: nothing happens
    EXPECT_EQ(rows().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        tk().call({module().listbox, "selection", "set", 0});
        module()._watch_remove_selected();
    }
    EXPECT_EQ(toggle_text(), " Watch folder");
    EXPECT_EQ(mapped(module().list_frame), "0");
}

TEST_F(WatchFolderTest, AnEditedNoteIsLeftAloneAndTheResultListed) {
    start_watching(consultation_settings());
    ASSERT_TRUE(wait_for([&] { return module().running() && module().status_text() == "Watching \u2014 active."; }));
    fill(trans().text, "Min egen anteckning");
    write_text(folder / "[exec touch pwned].wav", "Text.");
    ASSERT_TRUE(wait_for([&] { return rows().size() == 1; }));
    EXPECT_EQ(rows().front(), "  [exec touch pwned].journal.txt");
    EXPECT_EQ(box(trans().text), "Min egen anteckning");
    EXPECT_EQ(box(trans().raw_text), "");
    EXPECT_EQ(trans().status(), "New result listed \u2014 [exec touch pwned].journal.txt");
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(WatchFolderTest, AFailingFileUnlocksTheButtonsAfterEachTry) {
    start_watching(consultation_settings());
    write_text(folder / "bad.wav", "x");
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> l(mu);
        return tries == 3 && trans().status().find("left until the file changes") != std::string::npos;
    }));
    EXPECT_EQ(trans().status(), "Could not process bad.wav: cannot decode \u2014 left until the file changes");
    EXPECT_FALSE(trans().locks.locked(*trans().import_btn));
    EXPECT_FALSE(trans().locks.locked(*trans().rec_btn));
    EXPECT_TRUE(fs::exists(folder / "bad.wav"));
}

TEST_F(WatchFolderTest, BrowseSavesAndTheCrossStops) {
    start_watching("{}");
    WatchFolderModule& m = module(1);
    show_page(1);
    EXPECT_EQ(mapped(m.info_row), "0") << "collapsed";
    page(1).toggle_watch_folder();
    tk().update();
    EXPECT_EQ(mapped(m.info_row), "1");
    EXPECT_FALSE(m.running());

    choose_answer = "";  // cancelled
    m._wf_browse();
    EXPECT_FALSE(saved_settings().contains("journ_watch_folder"));
    choose_answer = folder.string();
    m._wf_browse();
    EXPECT_EQ(chosen_titles.back(), "Choose folder to watch");
    EXPECT_EQ(saved_settings()["journ_watch_folder"], folder.string());
    tk().update();
    EXPECT_EQ(mapped(m.info_row), "0");
    EXPECT_EQ(mapped(m.path_row), "1");
    EXPECT_EQ(tk().get_var(m.path_var), folder.string());
    ASSERT_TRUE(wait_for([&] { return m.status_text() == "Watching \u2014 active."; }));
    write_text(folder / "talk.mp3", "Intervjun.");
    ASSERT_TRUE(wait_for([&] { return rows(1).size() == 1; }));
    EXPECT_EQ(rows(1).front(), "talk.interview.txt");
    EXPECT_EQ(box(page(1).raw_text), "Intervjun.");
    EXPECT_EQ(page(1).status(), "Interview article done");
    // Open fills both boxes from the entry; selecting alone does nothing here.
    page(1)._clear_all();
    tk().call({m.listbox, "selection", "set", 0});
    tk().call({"event", "generate", m.listbox, "<<ListboxSelect>>"});
    tk().update();
    EXPECT_EQ(box(page(1).raw_text), "");
    m._watch_load_selected();
    EXPECT_EQ(box(page(1).raw_text), "Intervjun.");
    EXPECT_EQ(page(1).status(), "Done \u2014 talk.interview.txt");

    m._wf_remove();
    EXPECT_EQ(saved_settings()["journ_watch_folder"], "");
    EXPECT_FALSE(m.running());
    tk().update();
    EXPECT_EQ(mapped(m.info_row), "1");
    EXPECT_EQ(mapped(m.path_row), "0");
    write_text(folder / "later.mp3", "Sent.");
    tk().run_until([] { return false; }, 300);
    EXPECT_TRUE(fs::exists(folder / "later.mp3")) << "no loop after the cross";
}

TEST_F(WatchFolderTest, AFailedModelIsShownAndTheAudioKept) {
    models = [](PageKind, const engine::Segments&, const ModelStepProgress& p) {
        p.starting(0, 1, "llama3.2:1b");
        p.piece("Protokoll ");
        p.piece("hittills");
        return std::vector<ModelOutcome>{{"llama3.2:1b", engine::error_note("model not found"), "", 0}};
    };
    nlohmann::ordered_json s = {{"meet_watch_folder", folder.string()}};
    start_watching(s.dump());
    show_page(3);
    write_text(folder / "möte.wav", "Vi beslutade.");
    ASSERT_TRUE(wait_for([&] { return rows(3).size() == 1; }));
    EXPECT_EQ(rows(3).front(), "möte.meeting.txt  (audio kept)");
    EXPECT_EQ(page(3).status(), "Error: (\u274C model not found) \u2014 m\u00f6te.wav kept");
    EXPECT_EQ(box(page(3).raw_text), "Vi beslutade.");
    EXPECT_EQ(box(page(3).text), "Protokoll hittills");
    EXPECT_TRUE(fs::exists(folder / "möte.wav"));
    EXPECT_FALSE(page(3).locks.locked(*page(3).import_btn));
}

TEST_F(WatchFolderTest, QuitStopsEveryLoop) {
    nlohmann::ordered_json s = {{"watch_folder", folder.string()},
                                {"journ_watch_folder", folder.string()},
                                {"dict_watch_folder", (tmp / "missing").string()},
                                {"meet_watch_folder", folder.string()}};
    start_watching(s.dump());
    ASSERT_TRUE(wait_for([&] {
        for (auto& m : modules)
            if (!m->running()) return false;
        return true;
    }));
    ASSERT_TRUE(wait_for([&] { return module(2).status_text().find("not found") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(tmp / "missing")) << "a missing folder is waited for, not made";
    for (int i = 0; i < 4; ++i) page(i).on_quit();
    for (auto& m : modules) EXPECT_FALSE(m->running());
}

}  // namespace
}  // namespace omb::workspaces::testing
