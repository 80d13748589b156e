// Live recording and stop on the real window with a scripted pipeline and
// scripted note writers: the finish outcomes, auto-stop on the test's clock,
// overlapping recordings, a stop during the load, the run of several models
// and its abort, Space during an import, and the error ends.
#include "fake_page_engine.h"
#include "workspace_fixture.h"

namespace omb::workspaces::testing {
namespace {

using Note = engine::Note;

class RecordingTest : public WorkspaceTest {
protected:
    void begin(const std::string& settings = "{}") {
        page_engine = fake.engine;
        start(settings);
        show_page(0);
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i)
            if (app && app->page(i)) page(i).wait_for_workers(20);
        WorkspaceTest::TearDown();
    }
    void tick(const std::vector<std::string>& names) { fake.engine->ticked->set(names); }
    bool wait_status(WorkspacePage& p, const std::string& prefix, int ms = 8000) {
        return tk().run_until([&] { return p.status().rfind(prefix, 0) == 0; }, ms);
    }
    // Start, wait until live, then Stop; returns when the result is shown.
    void record(WorkspacePage& p, const std::string& done_prefix) {
        click(p.rec_btn->path());
        ASSERT_TRUE(wait_status(p, "Recording... (transcribing live)") || wait_status(p, "Recording..."))
            << p.status();
        click(p.stop_btn->path());
        ASSERT_TRUE(wait_status(p, done_prefix)) << p.status();
        p.wait_for_workers(10);
        tk().update();
    }
    // Space on the Consultation page, the focus outside any text field.
    void space() {
        const std::string f = app->window().trans_frame;
        take_focus(f);
        space_time_ += 1000;
        tk().call({"event", "generate", f, "<KeyPress-space>", "-time", space_time_});
        tk().call({"event", "generate", f, "<KeyRelease-space>", "-time", space_time_ + 50});
        tk().update();
    }
    FakeEngine fake;
    long space_time_ = 100;
};

TEST_F(RecordingTest, TheFourFinishOutcomesAndTheirSuffixes) {
    struct Case {
        const char* name;
        engine::Segments segs;
        Note note;
        std::vector<std::string> ticked;
        bool written_by_model;
        WriterScript cloud;
        std::string status, box_has;
        bool discarded;
    };
    const Note full = Note::parse(R"({"Aktuellt": "Hosta sedan tre dagar", "Bedömning": "Förkylning", "Status": "",
        "Funktionsnedsättning": "Nedsatt ork", "Remisstext": "Till ÖNH", "_actions": [{"type": "a", "text": "x"},
        {"type": "b", "text": "y"}]})");
    const std::vector<Case> cases = {
        {"note with its panels", said({"hosta"}), full, {}, false, {},
         "Done \u2014 2 sections | Sick leave certificate | Referral | 2 action(s)", "Hosta sedan tre dagar", true},
        {"local model unavailable", said({"hosta"}), Note::parse(R"({"Aktuellt": "hosta"})"), {"gemma4:e4b"}, false,
         {}, "Done \u2014 1 sections (rule-based: gemma4:e4b unavailable)", "hosta", true},
        {"cloud failure", said({"hosta"}), Note::object(), {"claude-haiku"}, false,
         {Note::parse(R"({"_error": "service down"})"), 0, {}}, "Error: service down", "\u274C service down", false},
        {"cloud note streamed", said({"hosta"}), Note::object(), {"claude-haiku"}, false,
         {Note::parse(R"({"Aktuellt": "moln"})"), 0, {"── Aktuellt ──\n", "moln"}}, "Done \u2014 1 sections", "moln",
         true},
        {"no speech", {}, Note::object(), {"claude-haiku"}, false, {}, "No text captured",
         "(Ingen text transkriberad)", false},
        {"transcript without note", said({"hej"}), Note::object(), {}, false, {},
         "Transcription done (no LLM selected)", "", false},
    };
    begin();
    std::size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineScript s;
        s.segments = c.segs;
        s.note = c.note;
        s.written_by_model = c.written_by_model;
        s.kept = "/kept/rec";
        fake.scripts.push_back(s);
        fake.writers["claude-haiku"] = c.cloud;
        tick(c.ticked);
        record(trans(), c.status.substr(0, 6));
        EXPECT_EQ(trans().status().substr(0, c.status.size()), c.status);
        EXPECT_NE(box(trans().text).find(c.box_has), std::string::npos) << box(trans().text);
        auto p = fake.pipeline(made++);
        EXPECT_FALSE(p->stream_open);
        EXPECT_EQ(p->discarded.load(), c.discarded);
        // Kept audio is named wherever no whole note is shown.
        EXPECT_EQ(trans().status().find("Audio kept in /kept/rec") != std::string::npos, !c.discarded);
    }
    // The pipeline got the one ticked local model, the cloud case none.
    EXPECT_EQ(fake.pipeline(1)->settings["llm_model"], "gemma4:e4b");
    EXPECT_EQ(fake.pipeline(2)->settings["llm_model"], "");
    // No cloud call without segments.
    EXPECT_EQ(fake.calls().size(), 2u);
}

TEST_F(RecordingTest, AutoStopAfterAnHourOnTheConsultationOnly) {
    PipelineScript s;
    s.segments = said({"hej"});
    s.note = Note::parse(R"({"Aktuellt": "hej"})");
    fake.scripts = {s, s};
    begin();
    click(trans().rec_btn->path());
    ASSERT_TRUE(wait_status(trans(), "Recording... (transcribing live)"));
    fake.now = fake.now + 3600;
    ASSERT_TRUE(wait_status(trans(), "Auto-stop after 60 min", 5000)) << trans().status();
    EXPECT_TRUE(trans()._recording);
    ASSERT_TRUE(tk().run_until([&] { return !trans()._recording; }, 1000));
    EXPECT_TRUE(wait_status(trans(), "Done"));

    show_page(2);
    WorkspacePage& dict = page(2);
    click(dict.rec_btn->path());
    ASSERT_TRUE(tk().run_until([&] { return fake.pipelines() == 2 && fake.pipeline(1)->stream_open; }, 5000));
    fake.now = fake.now + 3700;
    ASSERT_TRUE(wait_status(dict, "Recording... 61:40", 5000)) << dict.status();
    tk().run_until([] { return false; }, 2500);
    EXPECT_TRUE(dict._recording);
    EXPECT_EQ(dict.status().rfind("Recording... 61:", 0), 0u) << dict.status();
    click(dict.stop_btn->path());
    ASSERT_TRUE(wait_status(dict, "Transcription done \u2014 1 words"));
}

TEST_F(RecordingTest, ANewRecordingWhileTheOldStopRuns) {
    PipelineScript slow;
    slow.segments = said({"första"});
    slow.note = Note::parse(R"({"Aktuellt": "första besöket"})");
    slow.stop_delay = 1.5;
    PipelineScript second;
    second.segments = said({"andra"});
    second.note = Note::parse(R"({"Aktuellt": "andra besöket"})");
    fake.scripts = {slow, second};
    begin();
    click(trans().rec_btn->path());
    ASSERT_TRUE(wait_status(trans(), "Recording... (transcribing live)"));
    click(trans().stop_btn->path());
    click(trans().rec_btn->path());
    ASSERT_TRUE(wait_status(trans(), "Recording... (transcribing live)")) << trans().status();
    // The old result arrives while the new recording runs.
    ASSERT_TRUE(tk().run_until([&] { return box(trans().text).find("första besöket") != std::string::npos; }, 5000));
    EXPECT_TRUE(trans()._recording);
    EXPECT_EQ(mapped(trans().stop_btn->path()), "1");
    click(trans().stop_btn->path());
    ASSERT_TRUE(tk().run_until([&] { return box(trans().text).find("andra besöket") != std::string::npos; }, 5000));
    trans().wait_for_workers(10);
    EXPECT_TRUE(fake.pipeline(0)->stopped);
    EXPECT_TRUE(fake.pipeline(1)->stopped);
    EXPECT_FALSE(fake.pipeline(0)->stream_open || fake.pipeline(1)->stream_open);
    EXPECT_FALSE(trans()._recording);
    EXPECT_EQ(mapped(trans().rec_btn->path()), "1");
}

TEST_F(RecordingTest, StopWhileTheModelLoads) {
    PipelineScript s;
    s.start_delay = 2;
    fake.scripts = {s};
    begin();
    click(trans().rec_btn->path());
    EXPECT_EQ(trans().status(), "Loading model...");
    click(trans().stop_btn->path());
    EXPECT_EQ(trans().status(), "Processing...");
    ASSERT_TRUE(wait_status(trans(), "No text captured", 6000)) << trans().status();
    trans().wait_for_workers(10);
    tk().update();
    EXPECT_FALSE(fake.pipeline(0)->stream_open);
    EXPECT_TRUE(fake.pipeline(0)->stopped);
    EXPECT_EQ(trans().status().rfind("No text captured", 0), 0u) << trans().status();
}

TEST_F(RecordingTest, AStartThatFailsAfterStopKeepsItsError) {
    PipelineScript s;
    s.start_delay = 0.5;
    s.start_error = "Invalid input device";
    fake.scripts = {s};
    begin();
    click(trans().rec_btn->path());
    click(trans().stop_btn->path());
    ASSERT_TRUE(wait_status(trans(), "Error: Invalid input device")) << trans().status();
    trans().wait_for_workers(10);
    tk().update();
    EXPECT_EQ(trans().status(), "Error: Invalid input device");
    EXPECT_EQ(mapped(trans().rec_btn->path()), "1");
}

TEST_F(RecordingTest, ThreeModelsAbortedDuringTheFirstStartNothing) {
    PipelineScript s;
    s.segments = said({"hosta"});
    s.note = Note::parse(R"({"Aktuellt": "regelbaserad"})");
    fake.scripts = {s};
    fake.writers["claude-haiku"] = {Note::parse(R"({"Aktuellt": "moln"})"), 1.0, {}};
    fake.writers["mistral"] = {Note::parse(R"({"Aktuellt": "mistral"})"), 0, {}};
    begin();
    tick({"claude-haiku", "mistral", "llama3:8b"});
    click(trans().rec_btn->path());
    ASSERT_TRUE(wait_status(trans(), "Recording... (transcribing live)"));
    click(trans().stop_btn->path());
    ASSERT_TRUE(tk().run_until([&] { return trans().multi_token_ != 0; }, 3000));
    EXPECT_EQ(mapped(trans().stop_btn->path()), "1");
    space();
    EXPECT_EQ(trans().status(), "Aborting...");
    ASSERT_TRUE(wait_status(trans(), "1/3 models."));
    trans().wait_for_workers(10);
    ASSERT_EQ(trans()._trans_multi_results.size(), 3u);
    EXPECT_EQ(trans()._trans_multi_results[0].model, "claude-haiku");
    EXPECT_EQ(trans()._trans_multi_results[1].display, "(\u23F9 Avbruten)");
    EXPECT_EQ(trans()._trans_multi_results[2].display, "(\u23F9 Avbruten)");
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"claude-haiku"});
    EXPECT_EQ(fake.pipelines(), 1u);  // Space aborted; it started no recording
    EXPECT_FALSE(trans()._recording);
    EXPECT_EQ(mapped(trans().rec_btn->path()), "1");
}

TEST_F(RecordingTest, NoModelOfARunGivesANoteThePipelinesNoteIsShownAndActive) {
    PipelineScript s;
    s.segments = said({"hosta"});
    s.note = Note::parse(R"({"Aktuellt": "regelbaserad", "Remisstext": "till röntgen"})");
    fake.scripts = {s};
    fake.writers["claude-haiku"] = {Note::parse(R"({"_error": "nej"})"), 0, {}};
    begin();
    tick({"claude-haiku", "mistral"});
    record(trans(), "1/3 models.");
    ASSERT_EQ(trans()._trans_multi_results.size(), 3u);
    EXPECT_EQ(trans()._trans_multi_results[0].display, "(\u274C nej)");
    EXPECT_EQ(trans()._trans_multi_results[1].display, "(\u26A0 mistral returnerade inget)");
    EXPECT_EQ(trans()._trans_active_model_idx, 2u);
    EXPECT_NE(box(trans().text).find("regelbaserad"), std::string::npos);
    EXPECT_TRUE(trans()._trans_remiss_visible);
}

TEST_F(RecordingTest, SpaceDuringAnImportStartsNothing) {
    begin();
    trans().import_running = true;
    space();
    EXPECT_EQ(fake.pipelines(), 0u);
    trans().import_running = false;
    space();
    EXPECT_EQ(fake.pipelines(), 1u);
    EXPECT_TRUE(trans()._recording);
    space();
    EXPECT_FALSE(trans()._recording);
}

TEST_F(RecordingTest, AFailedStopKeepsTheAudioAndNamesIt) {
    PipelineScript s;
    s.segments = said({"hosta"});
    s.stop_error = "the disk is full";
    s.kept = "/data/Ombrix/recordings/rec_1";
    fake.scripts = {s};
    begin();
    record(trans(), "Error: the disk is full");
    EXPECT_NE(trans().status().find("Audio kept in /data/Ombrix/recordings/rec_1"), std::string::npos);
    EXPECT_NE(box(trans().text).find("/data/Ombrix/recordings/rec_1"), std::string::npos);
    EXPECT_FALSE(fake.pipeline(0)->discarded);
    EXPECT_EQ(trans().upper_card ? mapped(trans().rec_btn->path()) : "1", "1");
}

TEST_F(RecordingTest, AMissingMicrophoneLeavesStartUsable) {
    PipelineScript s;
    s.start_error = std::string("No input device: ") + std::string(80, 'x');
    begin();
    for (int i : {0, 3}) {
        show_page(i);
        WorkspacePage& p = page(i);
        const std::size_t before = fake.pipelines();
        // This page's first pipeline cannot open the microphone; the next one can.
        fake.scripts.resize(before);
        fake.scripts.push_back(s);
        click(p.rec_btn->path());
        ASSERT_TRUE(wait_status(p, "Error: ")) << p.status();
        EXPECT_EQ(p.status(), "Error: " + s.start_error.substr(0, 60));
        EXPECT_FALSE(p._recording);
        EXPECT_EQ(mapped(p.rec_btn->path()), "1");
        EXPECT_FALSE(p.audio_combo->_disabled);
        EXPECT_FALSE(p.locks.locked(*p.import_btn));
        click(p.rec_btn->path());
        EXPECT_EQ(fake.pipelines(), before + 2);
        ASSERT_TRUE(wait_status(p, "Recording..."));
        click(p.stop_btn->path());
        p.wait_for_workers(10);
    }
}

TEST_F(RecordingTest, InterviewStreamsItsArticleAndMeetingsWriteMinutes) {
    PipelineScript s;
    s.segments = said({"första frågan", "svaret"});
    fake.scripts = {s, s};
    fake.writers["mistral"] = {Note::parse(R"({"_article": "Artikeln i sin helhet"})"), 0,
                               {"Artikeln ", "i sin helhet"}};
    begin();
    tick({"mistral", "llama3:8b"});
    show_page(1);
    record(page(1), "Interview article done");
    EXPECT_EQ(box(page(1).text), "Artikeln i sin helhet");
    EXPECT_EQ(box(page(1).raw_text), "första frågan\nsvaret");
    EXPECT_EQ(fake.pipeline(0)->settings["llm_model"], "");
    show_page(3);
    record(page(3), "Meeting minutes ready");
    EXPECT_EQ(box(page(3).text), "Artikeln i sin helhet");
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"mistral", "mistral"}));
}

}  // namespace
}  // namespace omb::workspaces::testing
