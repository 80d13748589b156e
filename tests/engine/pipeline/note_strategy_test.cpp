// Which note stop() returns, by the pipeline's local model, and the chunk
// summaries made while the recording runs.
#include "engine/notes/journal_structurer.h"
#include "engine/pipeline/streaming_pipeline.h"
#include "pipeline_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace omb::engine::test {
namespace {

using engine::StreamingPipeline;

nlohmann::ordered_json settings() { return {{"sample_rate", 16000}, {"channels", 1}, {"language", "sv"}}; }

bool wait_until(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

std::string rule_based_text(int seconds) {
    std::string s;
    for (const auto& t : seconds_texts(seconds)) s += (s.empty() ? "" : " ") + t;
    return s;
}

TEST(NoteStrategy, TheNoteByLocalModel) {
    enum Model { kNone, kSmall, kLarge };
    struct Case {
        const char* name;
        Model model;
        bool available_at_stop;
        bool answers;
        const char* heading;
        std::string text;
        const char* strategy;
        const char* log;
    } cases[] = {
        {"no model: rule-based", kNone, false, true, "Aktuellt", rule_based_text(50), "fulltext-at-stop",
         "📝 Strukturering klar"},
        {"small model: one full summary", kSmall, true, true, "Aktuellt", "helhet av 50 segment", "fulltext-at-stop",
         "🤖 Full sammanfattning (50 segment)..."},
        {"small model gives nothing: rule-based", kSmall, true, false, "Aktuellt", rule_based_text(50),
         "fulltext-at-stop", "⚠️  LLM-sammanfattning misslyckades, faller tillbaka på regelbaserad"},
        // 50 s is one chunk during the recording, so no summary ran; at stop the
        // whole transcript is one stretch and that summary is merged.
        {"large model, short recording: one stretch merged", kLarge, true, true, "Bedömning", "del1",
         "hierarchical", "🔗 Merge av 1 chunk-sammanfattningar..."},
        {"large model gone at stop: rule-based", kLarge, false, true, "Aktuellt", rule_based_text(50), "hierarchical",
         "📝 Strukturering klar"},
        {"large model gives nothing: rule-based", kLarge, true, false, "Aktuellt", rule_based_text(50),
         "hierarchical", "faller tillbaka på regelbaserad"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script = speech_signal(50);
        rig.speed = 40;
        if (c.model != kNone) {
            rig.summarizer = std::make_shared<FakeSummarizer>();
            rig.summarizer->small = c.model == kSmall;
            rig.summarizer->answer = c.answers;
        }
        StreamingPipeline p(settings(), rig.parts());
        p.start();
        ASSERT_TRUE(wait_until([&] { return rig.source->finished.load(); })) << c.name;
        EXPECT_EQ(p.get_progress().llm_strategy, c.strategy) << c.name;
        if (rig.summarizer) rig.summarizer->available = c.available_at_stop;
        const Note note = p.stop();
        ASSERT_TRUE(note.contains(c.heading)) << c.name << ": " << note.dump();
        EXPECT_EQ(note[c.heading], c.text) << c.name;
        EXPECT_EQ(rig.log->count_containing(c.log), 1) << c.name;
        if (c.model == kLarge && c.available_at_stop) {
            std::lock_guard<std::mutex> l(rig.summarizer->mu);
            ASSERT_EQ(rig.summarizer->chunk_calls.size(), 1u) << c.name;
            EXPECT_EQ(rig.summarizer->chunk_calls[0], seconds_texts(50)) << c.name;
        }
    }
}

TEST(NoteStrategy, TheFullSummaryNamesSpeakersInThePipelinesOwnSegments) {
    Rig rig;
    rig.script = speech_signal(20);
    rig.speed = 40;
    rig.summarizer = std::make_shared<FakeSummarizer>();
    rig.summarizer->small = true;
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    ASSERT_TRUE(wait_until([&] { return rig.source->finished.load(); }));
    p.stop();
    for (const auto& s : p.get_live_transcript()) EXPECT_EQ(s.speaker, "Läkare") << s.text;
    EXPECT_EQ(rig.log->count_containing("🤖 LLM väntar på full transkription (gemma4:e2b, full-text vid stopp)"), 1);
}

TEST(NoteStrategy, ChunkSummariesCoverEverySegmentOnceAndAreMergedInOrder) {
    Rig rig;
    rig.script = speech_signal(240);
    rig.speed = 30;
    rig.summarizer = std::make_shared<FakeSummarizer>();
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    EXPECT_EQ(rig.log->count_containing("🤖 Inkrementell LLM aktiv (hierarkisk chunk-strategi, mistral)"), 1);
    ASSERT_TRUE(wait_until([&] { return rig.source->finished.load(); }));
    // Summaries run while the recording does, once transcription has caught up.
    ASSERT_TRUE(wait_until([&] { return p.get_progress().llm_summaries >= 1; }));
    const Note note = p.stop();

    std::lock_guard<std::mutex> l(rig.summarizer->mu);
    std::vector<std::string> covered;
    for (const auto& stretch : rig.summarizer->chunk_calls) covered.insert(covered.end(), stretch.begin(), stretch.end());
    EXPECT_EQ(covered, seconds_texts(240));
    ASSERT_EQ(rig.summarizer->merge_calls.size(), 1u);
    std::vector<std::string> expected;
    std::string joined;
    for (std::size_t i = 1; i <= rig.summarizer->chunk_calls.size(); ++i) {
        expected.push_back("del" + std::to_string(i));
        joined += (joined.empty() ? "" : "+") + expected.back();
    }
    EXPECT_EQ(rig.summarizer->merge_calls[0], expected);
    EXPECT_EQ(note["Bedömning"], joined);
    EXPECT_EQ(rig.summarizer->summarize_calls, 0);
}

TEST(NoteStrategy, AnEmptyChunkSummaryCountsAsCovered) {
    Rig rig;
    rig.script = speech_signal(240);
    rig.speed = 30;
    rig.summarizer = std::make_shared<FakeSummarizer>();
    rig.summarizer->answer = false;
    StreamingPipeline p(settings(), rig.parts());
    p.start();
    ASSERT_TRUE(wait_until([&] { return rig.source->finished.load(); }));
    ASSERT_TRUE(wait_until([&] { return p.get_progress().llm_seg_count > 0; }));
    p.stop();
    std::lock_guard<std::mutex> l(rig.summarizer->mu);
    std::vector<std::string> covered;
    for (const auto& stretch : rig.summarizer->chunk_calls) covered.insert(covered.end(), stretch.begin(), stretch.end());
    EXPECT_EQ(covered, seconds_texts(240));  // no stretch summarised twice
    EXPECT_EQ(rig.summarizer->summarize_calls, 1);  // no summary: one full summary, which gives nothing too
    // Every stretch summarised while recording logged that it had no content.
    const int empty_logged = rig.log->count_containing("hade inget innehåll");
    EXPECT_GE(empty_logged, 1);
    EXPECT_LE(empty_logged, static_cast<int>(rig.summarizer->chunk_calls.size()));
}

}  // namespace
}  // namespace omb::engine::test

namespace omb::engine::test {
namespace {

TEST(NoteStrategy, WithoutAStructurerGivenTheEnginesRuleBasedOneWritesTheNote) {
    Rig rig;
    rig.script = speech_signal(5);
    rig.speed = 20;
    engine::PipelineParts parts = rig.parts();
    parts.structurer = nullptr;
    StreamingPipeline p(settings(), parts);
    p.start();
    ASSERT_TRUE(wait_until([&] { return rig.source->finished.load(); }));
    const Note note = p.stop();
    const Note expected = JournalStructurer(settings()).structure_rule_based(p.get_live_transcript());
    EXPECT_EQ(note, expected);
    EXPECT_EQ(p.format(), expected.empty() ? "" : JournalStructurer::format_for_display(expected));
}

}  // namespace
}  // namespace omb::engine::test
