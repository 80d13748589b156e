// Import audio on the four pages, with the file dialog, the transcription and
// the model step stood in; the chosen file must come out of every end unchanged.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/transcription_language.h"
#include "engine/omb_transcribe_config.h"
#include "lang/omb_lang.h"
#include "speech_fakes.h"
#include "workspace_fixture.h"

namespace omb::workspaces::testing {
namespace {

namespace fs = std::filesystem;

// A transcription that delivers its segments one at a time, may wait at two
// gates (before segment `first_gate`, then before `second_gate`), and may
// fail like a decoder.
struct FakeTranscription {
    std::vector<std::string> texts;
    int first_gate = -1, second_gate = -1;  // -1: none
    std::string fail;                       // thrown after the segments when not empty
    std::promise<void> gate, gate2;
    std::shared_future<void> open = gate.get_future().share(), open2 = gate2.get_future().share();
    std::atomic<int> calls{0};

    engine::Segments operator()(const std::string&, const std::function<void(const std::string&)>& progress) {
        ++calls;
        engine::Segments segs;
        std::string so_far;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (static_cast<int>(i) == first_gate) open.wait();
            if (static_cast<int>(i) == second_gate) open2.wait();
            segs.push_back({double(i), double(i) + 1, texts[i], ""});
            so_far += (i ? "\n" : "") + texts[i];
            progress(so_far);
        }
        if (!fail.empty()) throw std::runtime_error(fail);
        return segs;
    }
};

struct FileState {
    std::string bytes;
    fs::file_time_type mtime;
    bool operator==(const FileState& o) const { return bytes == o.bytes && mtime == o.mtime; }
};

class ImportTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        lang::load_module(OMB_LANG_DIR);
        chosen = home / "samtal [1].wav";
        std::ofstream(chosen, std::ios::binary) << std::string("RIFF\0\0\0\0WAVEdata", 16);
        fs::last_write_time(chosen, fs::file_time_type::clock::now() - std::chrono::hours(3));
        before = state();
    }
    void TearDown() override {
        EXPECT_TRUE(state() == before) << "the chosen file changed";
        WorkspaceTest::TearDown();
        app::TRANSCRIBE_CONFIG().clear();
    }
    FileState state() { return {test::read_text(chosen), fs::last_write_time(chosen)}; }
    void begin(const std::string& default_model = "") {
        set_engine(true);
        make_app(R"({"phrases": [], "nytt_items": {"_settings": {}}})");
        WorkspaceServices services;
        services.list_audio_devices = [this] { return devices; };
        ImportServices imports;
        imports.ask_audio_file = [this](const std::string& title, const std::string& dir) {
            dialogs.push_back(title);
            dialog_dirs.push_back(dir);
            return answer;
        };
        if (!real_transcriber)
            imports.transcribe = [this](const std::string& p, const std::function<void(const std::string&)>& cb) {
                return (*fake)(p, cb);
            };
        if (engine) {
            services.engine = engine;
        } else {
        imports.ticked_models = [this] { return ticked; };
        imports.default_model = [default_model] { return default_model; };
        imports.write = [this](PageKind kind, const std::string& model, const engine::Segments&,
                               const ImportStream& stream) -> engine::MaybeNote {
            written.push_back(model);
            if (stream) stream("Artikel ");
            return kind == PageKind::consultation ? note : article;
        };
        }
        add_workspace_pages(*app, services, imports);
        app->_build_deferred_tabs();
        app::TRANSCRIBE_CONFIG().update(engine::DEFAULT_CONFIG());
        app::TRANSCRIBE_CONFIG().set("llm_model", default_model);
        show();
    }
    void press_import(int i) {
        show_page(i);
        click(page(i).import_btn->path());
    }
    // Waits until the page's import has ended.
    void wait_end(int i) {
        ASSERT_TRUE(tk().run_until([&] { return !import_running(page(i)); }, 10000)) << page(i).status();
        tk().update();
    }
    bool locked(int i, Source s) {
        WorkspacePage& p = page(i);
        ui::ColorButton* b = s == Source::import ? p.import_btn.get()
                           : s == Source::recording ? p.rec_btn.get() : p.wf_toggle_btn.get();
        return p.locks.locked(*b);
    }
    double banner_pct(int i) { return app->_progress_banners[page(i).spec.prefix].progress_var; }
    std::string banner_phase(int i) { return app->_progress_banners[page(i).spec.prefix].phase_var; }

    fs::path chosen;
    FileState before;
    std::string answer = "";
    std::vector<std::string> dialogs, dialog_dirs, ticked, written;
    engine::MaybeNote note, article;
    std::shared_ptr<FakeTranscription> fake = std::make_shared<FakeTranscription>();
    bool real_transcriber = false;
    std::shared_ptr<PageEngine> engine;  // set: the models come from it
};

TEST(ImportRules, ProgressCurves) {
    struct Case { int top, k, pct; } curve[] = {
        {55, 0, 0}, {55, 1, 7}, {55, 2, 12}, {55, 5, 23}, {55, 20, 41}, {55, 1000, 54},
        {85, 1, 11}, {85, 2, 19}, {85, 5, 36}, {85, 20, 63},
    };
    for (const Case& c : curve) EXPECT_EQ(import_progress(c.top, c.k), c.pct) << c.top << " " << c.k;
}

TEST_F(ImportTest, ConsultationWithoutAnyModelShowsTheTranscriptAndSaysSo) {
    begin("");
    fake->texts = {"Patienten har ont.", "Sedan tre dagar.", "Ingen feber."};
    answer = chosen.string();
    press_import(0);
    EXPECT_EQ(dialogs, std::vector<std::string>{"Select audio file to transcribe"});
    EXPECT_EQ(dialog_dirs.at(0), home.path().string()) << "no desktop folder: home";
    wait_end(0);
    EXPECT_EQ(box(page(0).raw_text), "Patienten har ont.\nSedan tre dagar.\nIngen feber.");
    EXPECT_EQ(box(page(0).text), "(Ingen LLM vald — välj modell och kör igen)");
    EXPECT_EQ(page(0).status(), "Transcription done (3 segments, no LLM selected)");
    EXPECT_EQ(trans()._trans_raw_text, "Patienten har ont.\nSedan tre dagar.\nIngen feber.");
    EXPECT_TRUE(written.empty());
    for (Source s : {Source::import, Source::recording, Source::watchfolder}) EXPECT_FALSE(locked(0, s));
}

TEST_F(ImportTest, ConsultationWithAnUnavailableDefaultModel) {
    begin("gemma4:e4b");
    fake->texts = {"Hej."};
    answer = chosen.string();
    press_import(0);
    wait_end(0);
    EXPECT_EQ(written, std::vector<std::string>{"gemma4:e4b"});
    EXPECT_EQ(page(0).status(), "Transcription done (no LLM selected)");
    // A note from the model is shown heading by heading.
    note = engine::Note{{"Aktuellt", "Ont i ryggen."}, {"Bedömning", "Lumbago."}};
    press_import(0);
    wait_end(0);
    EXPECT_EQ(page(0).status(), "Done — 2 sections");
    EXPECT_NE(box(page(0).text).find("Lumbago."), std::string::npos);
}

TEST_F(ImportTest, ADecodeFailureEndsWithItsTextAndReleasesTheLocks) {
    begin("gemma4:e4b");
    fake->texts = {"Första meningen."};
    fake->fail = "Kunde inte avkoda ljudfilen: Invalid data found when processing input (ffmpeg code -1094995529)";
    answer = chosen.string();
    for (int i : {0, 1, 2, 3}) {
        press_import(i);
        wait_end(i);
        EXPECT_EQ(page(i).status(), "Error: " + fake->fail.substr(0, 60) + " | samtal [1].wav is unchanged") << i;
        EXPECT_FALSE(app->_progress_banners[page(i).spec.prefix].progress_visible) << i;
        for (Source s : {Source::import, Source::recording, Source::watchfolder}) EXPECT_FALSE(locked(i, s)) << i;
    }
    EXPECT_TRUE(written.empty());
}

TEST_F(ImportTest, InterviewAndMeetingsWithNothingTickedFillBothBoxes) {
    begin("gemma4:e4b");
    fake->texts = {"Vi börjar mötet.", "Punkt ett."};
    answer = chosen.string();
    for (int i : {1, 3}) {
        press_import(i);
        EXPECT_EQ(dialogs.back(), "Choose audio file to transcribe");
        wait_end(i);
        EXPECT_EQ(box(page(i).raw_text), "Vi börjar mötet.\nPunkt ett.") << i;
        EXPECT_EQ(box(page(i).text), "Vi börjar mötet.\nPunkt ett.") << i;
        EXPECT_EQ(page(i).status(), "Transcription done (no LLM selected)");
    }
    EXPECT_TRUE(written.empty()) << "no model is called";
    // Dictation: the one box, counted in words.
    press_import(2);
    wait_end(2);
    EXPECT_EQ(box(page(2).text), "Vi börjar mötet.\nPunkt ett.");
    EXPECT_EQ(page(2).status(), "Transcription done — 5 words");
}

TEST_F(ImportTest, InterviewArticleStreamsAndMeetingsMinutesOrTheirError) {
    begin();
    ticked = {"small", "big"};
    fake->texts = {"Intervjun."};
    answer = chosen.string();
    article = engine::Note{{"_article", "Artikel klar."}};
    press_import(1);
    wait_end(1);
    EXPECT_EQ(written, std::vector<std::string>{"small"});
    EXPECT_EQ(box(page(1).text), "Artikel ") << "the article stays as streamed";
    EXPECT_EQ(page(1).status(), "Interview article done");
    press_import(3);
    wait_end(3);
    EXPECT_EQ(box(page(3).text), "Artikel klar.");
    EXPECT_EQ(page(3).status(), "Meeting minutes ready");
    article = engine::Note{{"_error", "timeout"}};
    press_import(1);
    wait_end(1);
    EXPECT_EQ(box(page(1).text), "❌ timeout");
    EXPECT_EQ(page(1).status(), "Error: timeout");
}

TEST_F(ImportTest, ConsultationWithSeveralTickedModelsListsEachNote) {
    engine = std::make_shared<PageEngine>();
    engine->ticked->set({"small", "big"});
    engine->default_model = [] { return std::string("gemma4:e4b"); };
    engine->writers.is_cloud = [](const std::string&) { return false; };
    engine->writers.run_summarize = [this](const std::string& model, engine::Segments& segs,
                                           const engine::StreamCallback&) -> engine::MaybeNote {
        written.push_back(model + ":" + segs.at(0).text);
        if (model == "big") return engine::Note{{"_error", "timeout"}};
        return engine::Note{{"Aktuellt", "Ont i ryggen."}};
    };
    begin();
    fake->texts = {"Ont i ryggen."};
    answer = chosen.string();
    press_import(0);
    wait_end(0);
    ASSERT_TRUE(tk().run_until([&] { return trans()._trans_multi_results.size() == 2; }, 5000));
    tk().update();
    EXPECT_EQ(written, (std::vector<std::string>{"small:Ont i ryggen.", "big:Ont i ryggen."}));
    EXPECT_EQ(page(0).status(), "1/2 models. Active: small");
    EXPECT_EQ(trans()._trans_multi_results[1].display, "(❌ timeout)");
    for (Source s : {Source::import, Source::recording, Source::watchfolder}) EXPECT_FALSE(locked(0, s));
}

TEST_F(ImportTest, TheBannerFollowsTheSegmentsAndImportIsLockedMeanwhile) {
    begin("");
    answer = chosen.string();
    struct Step { int page; int top; std::string first_phase; } steps[] = {
        {0, 55, "Imported audio in progress"}, {2, 85, "Transcribing samtal [1].wav..."}};
    for (const Step& s : steps) {
        fake = std::make_shared<FakeTranscription>();
        fake->texts = {"Ett.", "Två.", "Tre."};
        fake->first_gate = 0;
        fake->second_gate = 2;
        press_import(s.page);
        EXPECT_EQ(banner_phase(s.page), s.first_phase);
        EXPECT_EQ(banner_pct(s.page), 5);
        EXPECT_EQ(page(s.page).status(), "Transcribing");
        fake->gate.set_value();
        ASSERT_TRUE(tk().run_until([&] { return banner_pct(s.page) == import_progress(s.top, 2); }, 5000))
            << banner_pct(s.page);
        EXPECT_EQ(banner_phase(s.page), "Transcribing samtal [1].wav...");
        EXPECT_EQ(box(s.page == 2 ? page(2).text : page(0).raw_text), "Ett.\nTvå.");
        for (Source src : {Source::import, Source::recording, Source::watchfolder}) EXPECT_TRUE(locked(s.page, src));
        // A second press opens no dialog: two imports would mix their texts.
        const std::size_t asked = dialogs.size();
        click(page(s.page).import_btn->path());
        EXPECT_EQ(dialogs.size(), asked);
        fake->gate2.set_value();
        wait_end(s.page);
        EXPECT_EQ(fake->calls, 1);
    }
}

TEST_F(ImportTest, ImportDuringARecordingOnlyWarns) {
    begin("");
    answer = chosen.string();
    page(1)._recording = true;
    press_import(1);
    page(1)._recording = false;
    EXPECT_EQ(app->warnings, std::vector<std::string>{"Recording in progress|Stop the recording before importing a file."});
    EXPECT_TRUE(dialogs.empty());
    // A cancelled dialog changes nothing.
    answer.clear();
    press_import(2);
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(import_running(page(2)));
    EXPECT_EQ(page(2).status(), "Ready to record");
}

TEST_F(ImportTest, ImportsDuringOneLoadShareItThroughThePreload) {
    FakeLoader loader;
    loader.hold("KBLab/kb-whisper-small");
    real_transcriber = true;
    begin("");
    const fs::path quiet = home / "tystnad.wav";
    ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 '" + quiet.string() + "' trim 0 2").c_str()), 0);
    answer = quiet.string();
    app::lang_state(*app).preload->settings_ready();
    ASSERT_TRUE(loader.wait_for_load("KBLab/kb-whisper-small"));
    press_import(1);
    press_import(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    loader.release("KBLab/kb-whisper-small");
    wait_end(1);
    wait_end(3);
    EXPECT_EQ(page(1).status(), "No text in file");
    EXPECT_EQ(page(3).status(), "No text in file");
    EXPECT_EQ(loader.loads(), std::vector<std::string>{"KBLab/kb-whisper-small"});
}

}  // namespace
}  // namespace omb::workspaces::testing
