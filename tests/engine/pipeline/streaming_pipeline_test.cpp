// The pipeline end to end with a scripted audio source and fake engine objects.
#include "engine/pipeline/streaming_pipeline.h"
#include "pipeline_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace omb::engine::test {
namespace {

using engine::PipelineProgress;
using engine::StreamingPipeline;

nlohmann::ordered_json settings(nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json c = {{"sample_rate", 16000}, {"channels", 1}, {"audio_device", nullptr}, {"language", "sv"}};
    c.update(extra);
    return c;
}

template <class Pred>
bool eventually(Pred pred, double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Starts, waits until the whole script has been captured, stops.
Note record_all(StreamingPipeline& p, Rig& rig) {
    p.start();
    EXPECT_TRUE(eventually([&] { return rig.source->finished.load(); }));
    return p.stop();
}

void expect_on_time_line(const std::vector<Segment>& segs) {
    for (const auto& s : segs) {
        const double second = std::stod(s.text.substr(s.text.find(' ') + 1));
        EXPECT_NEAR(s.start, second, 0.011) << s.text;
    }
}

TEST(StreamingPipeline, ContinuousSpeechIsTranscribedOnceInOrderOnTheTimeLine) {
    Rig rig;
    rig.script = speech_signal(150);
    rig.speed = 40;
    StreamingPipeline p(settings(), rig.parts());
    const Note note = record_all(p, rig);

    const auto segs = p.get_live_transcript();
    EXPECT_EQ(texts(segs), seconds_texts(150));
    expect_on_time_line(segs);

    const PipelineProgress pr = p.get_progress();
    EXPECT_FALSE(pr.recording);
    EXPECT_GE(pr.chunks_total, 4);
    EXPECT_EQ(pr.chunks_done, pr.chunks_total);
    EXPECT_EQ(pr.queue_size, 0);
    EXPECT_EQ(pr.segments, 150);
    EXPECT_EQ(pr.llm_strategy, "fulltext-at-stop");
    EXPECT_TRUE(pr.stop_warning.empty()) << pr.stop_warning;

    // Every chunk file was deleted after use.
    EXPECT_TRUE(rig.chunk_files().empty());
    EXPECT_EQ(rig.recognizer->calls.load(), pr.chunks_total);

    // Chunks went to the recogniser in the order they were cut; the first is
    // exactly 15 s, and each later prompt carries the end of the text before.
    {
        std::lock_guard<std::mutex> l(rig.recognizer->mu);
        const auto& firsts = rig.recognizer->first_block_of_call;
        for (std::size_t i = 1; i < firsts.size(); ++i) EXPECT_LT(firsts[i - 1], firsts[i]);
        ASSERT_GE(rig.recognizer->prompts.size(), 2u);
        EXPECT_EQ(rig.recognizer->prompts[0], "PROMPT-sv");
        EXPECT_EQ(rig.recognizer->prompts[1], "PROMPT-sv sekund 12 sekund 13 sekund 14");
    }
    EXPECT_EQ(rig.log->count_containing("📎 Chunk 1 klippt (15.0s [första])"), 1);

    // No model: the rule-based note of the whole transcript.
    EXPECT_EQ(note["Aktuellt"], p.get_live_text());
    EXPECT_EQ(p.format(), "Aktuellt\n" + p.get_live_text() + "\n");
    EXPECT_EQ(rig.source->closed.load(), 1);
}

TEST(StreamingPipeline, StopWaitsForEveryQueuedChunkAndReportsProgress) {
    Rig rig;
    rig.script = speech_signal(200);
    rig.speed = 100;
    Gate gate;
    rig.recognizer->before_call = [&](int call) {
        if (call >= 2) gate.wait();
    };
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    ASSERT_TRUE(eventually([&] { return rig.source->finished.load(); }));

    std::mutex mu;
    std::vector<std::pair<int, int>> reports;
    auto stopped = std::async(std::launch::async, [&] {
        return p.stop([&](int done, int total) {
            std::lock_guard<std::mutex> l(mu);
            reports.emplace_back(done, total);
        });
    });
    ASSERT_TRUE(rig.log->wait_for("Väntar på transkription av", 20));
    const PipelineProgress during = p.get_progress();
    EXPECT_TRUE(during.stopping);
    EXPECT_GE(during.chunks_total - during.chunks_done, 2);
    gate.open();
    stopped.get();

    const auto segs = p.get_live_transcript();
    EXPECT_EQ(texts(segs), seconds_texts(200));
    expect_on_time_line(segs);
    const PipelineProgress after = p.get_progress();
    EXPECT_EQ(after.chunks_done, after.chunks_total);
    EXPECT_FALSE(after.stopping);
    EXPECT_EQ(after.chunks_left_out, 0);
    EXPECT_TRUE(rig.chunk_files().empty());
    std::lock_guard<std::mutex> l(mu);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1].first, reports[i].first);
    EXPECT_EQ(reports.back(), std::make_pair(after.chunks_total, after.chunks_total));
}

TEST(StreamingPipeline, ShortRecordings) {
    struct Case {
        const char* name;
        double seconds;
        int chunks;
    } cases[] = {
        {"stopped within a second of start", 0.8, 0},
        {"ten seconds: one chunk at stop", 10.0, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script = speech_signal(c.seconds);
        rig.speed = 10;
        StreamingPipeline p(settings(), rig.parts());
        const Note note = record_all(p, rig);
        EXPECT_EQ(p.get_progress().chunks_total, c.chunks) << c.name;
        EXPECT_EQ(texts(p.get_live_transcript()), seconds_texts(static_cast<int>(c.chunks ? c.seconds : 0))) << c.name;
        EXPECT_EQ(rig.structurer->calls.load(), 1) << c.name;
        EXPECT_TRUE(rig.chunk_files().empty()) << c.name;
        if (c.chunks == 0) {
            EXPECT_TRUE(note.empty()) << c.name;
            EXPECT_EQ(p.get_live_text(), "");
            EXPECT_EQ(p.format(), "");
        }
        // A second stop returns the same note without any work.
        EXPECT_EQ(p.stop(), note) << c.name;
        EXPECT_EQ(rig.structurer->calls.load(), 1) << c.name;
    }
}

TEST(StreamingPipeline, AFailedChunkWriteIsLoggedCountedAndTheAudioKept) {
    Rig rig;
    rig.script = speech_signal(100);
    rig.speed = 40;
    rig.fail_write = [](int n) { return n <= 2; };
    StreamingPipeline p(settings(), rig.parts());
    record_all(p, rig);
    EXPECT_EQ(rig.log->count_containing("❌ Kunde inte skriva chunk-fil: No space left on device"), 2);
    EXPECT_EQ(p.get_progress().chunk_write_failures, 2);
    // Nothing of the recording is lost: the failed chunks were cut again later.
    EXPECT_EQ(texts(p.get_live_transcript()), seconds_texts(100));
    expect_on_time_line(p.get_live_transcript());
    EXPECT_TRUE(rig.chunk_files().empty());
}

TEST(StreamingPipeline, AnUnwritableLastChunkIsReportedAtStop) {
    Rig rig;
    rig.script = speech_signal(12);
    rig.speed = 20;
    rig.fail_write = [](int) { return true; };
    StreamingPipeline p(settings(), rig.parts());
    const Note note = record_all(p, rig);
    EXPECT_TRUE(note.empty());
    EXPECT_EQ(rig.log->count_containing("❌ Kunde inte skriva sista chunk-filen (12.0s ljud saknas)"), 1);
    const PipelineProgress pr = p.get_progress();
    EXPECT_EQ(pr.chunk_write_failures, 1);
    EXPECT_NE(pr.stop_warning.find("12.0s ljud kunde inte sparas"), std::string::npos) << pr.stop_warning;
}

// On a slow machine the last cut may take longer than any fixed wait; stop waits for it
// as it waits for the chunks, so the end of the recording is in the note.
TEST(StreamingPipeline, StopWaitsForASlowLastCut) {
    Rig rig;
    rig.script = speech_signal(12);
    rig.speed = 20;
    rig.before_write = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(10500)); };
    StreamingPipeline p(settings(), rig.parts());
    record_all(p, rig);
    EXPECT_EQ(texts(p.get_live_transcript()), seconds_texts(12));
    EXPECT_EQ(p.get_progress().stop_warning, "");
    EXPECT_EQ(rig.log->count_containing("Chunk-klippningen svarade inte"), 0);
}

TEST(StreamingPipeline, AHungLastCutIsReportedNotWaitedForForever) {
    Rig rig;
    rig.script = speech_signal(12);
    rig.speed = 20;
    rig.timings.transcription_stall = 0.5;
    auto gate = std::make_shared<Gate>();
    rig.before_write = [gate](int) { gate->wait(); };
    StreamingPipeline p(settings(), rig.parts());
    record_all(p, rig);
    EXPECT_NE(p.get_progress().stop_warning.find("kunde inte klippas i tid"), std::string::npos);
    EXPECT_EQ(rig.log->count_containing("Chunk-klippningen svarade inte på 0.5s"), 1);
    gate->open();
    // The producer still writes its chunk; wait for it before the rig goes.
    EXPECT_TRUE(eventually([&] { return rig.chunk_files().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(StreamingPipeline, AFailedChunkIsSkippedAndTheNextKeepsItsPlace) {
    Rig rig;
    rig.script = speech_signal(150);
    rig.speed = 40;
    rig.recognizer->before_call = [](int call) {
        if (call == 2) throw std::runtime_error("avkodningen misslyckades");
    };
    StreamingPipeline p(settings(), rig.parts());
    record_all(p, rig);
    EXPECT_EQ(rig.log->count_containing("❌ Transkriptionsfel chunk: avkodningen misslyckades"), 1);
    const PipelineProgress pr = p.get_progress();
    EXPECT_EQ(pr.chunks_failed, 1);
    EXPECT_EQ(pr.chunks_done, pr.chunks_total - 1);
    EXPECT_NE(pr.stop_warning.find("1 chunk(s)"), std::string::npos) << pr.stop_warning;
    EXPECT_TRUE(rig.chunk_files().empty());
    const auto segs = p.get_live_transcript();
    expect_on_time_line(segs);  // later chunks keep their offsets
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back().text, "sekund 149");
    EXPECT_LT(segs.size(), 150u);
}

TEST(StreamingPipeline, AHungRecognizerIsReportedNotHidden) {
    Rig rig;
    rig.script = speech_signal(60);
    rig.speed = 40;
    rig.timings.transcription_stall = 0.5;
    auto gate = std::make_shared<Gate>();
    rig.recognizer->before_call = [gate](int call) {
        if (call == 2) gate->wait();
    };
    StreamingPipeline p(settings(), rig.parts());
    const Note note = record_all(p, rig);
    const PipelineProgress pr = p.get_progress();
    EXPECT_GE(pr.chunks_left_out, 1);
    EXPECT_NE(pr.stop_warning.find("saknas i anteckningen"), std::string::npos) << pr.stop_warning;
    EXPECT_EQ(rig.log->count_containing("saknas i anteckningen"), 1);
    EXPECT_EQ(note["Aktuellt"], "sekund 0 sekund 1 sekund 2 sekund 3 sekund 4 sekund 5 sekund 6 sekund 7 "
                                "sekund 8 sekund 9 sekund 10 sekund 11 sekund 12 sekund 13 sekund 14");
    gate->open();
    EXPECT_TRUE(eventually([&] { return rig.chunk_files().empty(); }));
}

TEST(StreamingPipeline, TwoStopsAtOnceDoTheWorkOnceAndShareTheResult) {
    Rig rig;
    rig.script = speech_signal(20);
    rig.speed = 20;
    Gate gate;
    rig.recognizer->before_call = [&](int) { gate.wait(); };
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    ASSERT_TRUE(eventually([&] { return rig.source->finished.load(); }));
    auto a = std::async(std::launch::async, [&] { return p.stop(); });
    auto b = std::async(std::launch::async, [&] { return p.stop(); });
    ASSERT_TRUE(rig.log->wait_for("Stoppar inspelning", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open();
    const Note na = a.get(), nb = b.get();
    EXPECT_EQ(na, nb);
    EXPECT_FALSE(na.empty());
    EXPECT_EQ(rig.structurer->calls.load(), 1);
    EXPECT_EQ(rig.log->count_containing("🛑 Stoppar inspelning..."), 1);
    EXPECT_EQ(texts(p.get_live_transcript()), seconds_texts(20));
}

TEST(StreamingPipeline, AFailedStartLeavesNothingRunningAndCanBeRetried) {
    struct Case {
        const char* name;
        bool fail_load, fail_open, fail_start;
        int sources, closed;
    } cases[] = {
        {"speech model fails to load", true, false, false, 0, 0},
        {"input cannot be opened", false, true, false, 1, 0},
        {"input cannot be started", false, false, true, 1, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script = speech_signal(3);
        rig.speed = 10;
        rig.recognizer->fail_load = c.fail_load;
        rig.fail_open = c.fail_open;
        rig.fail_start = c.fail_start;
        StreamingPipeline p(settings(), rig.parts());
        EXPECT_THROW(p.start(), std::runtime_error) << c.name;
        EXPECT_FALSE(p.get_progress().recording) << c.name;
        EXPECT_EQ(rig.sources_made.load(), c.sources) << c.name;
        EXPECT_EQ(rig.source->closed.load(), c.closed) << c.name;
        EXPECT_TRUE(p.stop().empty()) << c.name;
        EXPECT_EQ(rig.structurer->calls.load(), 0) << c.name;

        rig.recognizer->fail_load = false;
        rig.fail_open = rig.fail_start = false;
        p.start();
        EXPECT_TRUE(p.get_progress().recording) << c.name;
        ASSERT_TRUE(eventually([&] { return rig.source->finished.load(); })) << c.name;
        p.stop();
        EXPECT_EQ(texts(p.get_live_transcript()), seconds_texts(3)) << c.name;
    }
}

TEST(StreamingPipeline, StartWhileRecordingChangesNothing) {
    Rig rig;
    rig.script = speech_signal(3);
    rig.speed = 10;
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    p.start();
    EXPECT_EQ(rig.log->count_containing("Inspelning pågår redan"), 1);
    EXPECT_EQ(rig.sources_made.load(), 1);
    EXPECT_EQ(rig.recognizer->loads.load(), 1);
    p.stop();
}

TEST(StreamingPipeline, AChunkNoLongerThanTheOverlapIsRejected) {
    Rig rig;
    struct Case {
        int chunk;
        double overlap;
        int first;
    } bad[] = {{2, 2, 15}, {1, 2, 15}, {60, 2, 2}, {60, -1, 15}};
    for (const auto& c : bad)
        EXPECT_THROW(StreamingPipeline(settings(), rig.parts(), c.chunk, c.overlap, c.first), std::invalid_argument)
            << c.chunk << "/" << c.overlap << "/" << c.first;
    EXPECT_NO_THROW(StreamingPipeline(settings(), rig.parts(), 3, 2, 15));
}

TEST(StreamingPipeline, TheStartLogNamesTheDevice) {
    struct Case {
        nlohmann::ordered_json device;
        const char* expected;
    } cases[] = {
        {3, "  🎙️  StreamingPipeline startad [Testmikrofon]"},
        {5, "  🎙️  StreamingPipeline startad [enhet 5]"},
        {nullptr, "  🎙️  StreamingPipeline startad"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script = speech_signal(0.5);
        rig.speed = 10;
        StreamingPipeline p(settings({{"audio_device", c.device}}), rig.parts());
        p.start();
        p.stop();
        const auto lines = rig.log->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.expected)), 1) << c.expected;
        EXPECT_EQ(rig.log->count_containing("🎙️  Streaming startad (första 15s, sedan ~60s, VAD-split)"), 1);
    }
}

TEST(StreamingPipeline, CaptureStatusIsLogged) {
    Rig rig;
    rig.script = speech_signal(2);
    rig.speed = 10;
    rig.status_on_first = engine::kCaptureInputOverflow;
    StreamingPipeline p(settings(), rig.parts());
    record_all(p, rig);
    EXPECT_EQ(rig.log->count_containing("Audio: input overflow"), 1);
}

TEST(StreamingPipeline, DroppedMidRecordingLeavesNoChunkFiles) {
    Rig rig;
    rig.script = speech_signal(40);
    rig.speed = 40;
    {
        StreamingPipeline p(settings(), rig.parts());
        p.start();
        ASSERT_TRUE(eventually([&] { return rig.writes.load() >= 1; }));
    }
    EXPECT_TRUE(eventually([&] { return rig.chunk_files().empty(); }));
}

}  // namespace
}  // namespace omb::engine::test
