// A pipeline built from the engine's own recogniser and structurer.
#include "engine/pipeline/ollama_pipeline_adapter.h"
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline/pipeline_adapters.h"
#include "engine/pipeline/pipeline_engine_parts.h"
#include "engine/whisper/audio_decode.h"
#include "pipeline_fakes.h"
#include "tests/fakes/whisper/scripted_model.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace omb::engine::test {
namespace {

using engine::StreamingPipeline;

nlohmann::ordered_json config_with(nlohmann::ordered_json changes) {
    nlohmann::ordered_json c = engine::DEFAULT_CONFIG();
    c.update(changes);
    return c;
}

TEST(EngineParts, EachPartIsTheEnginesOwnWithItsSettings) {
    const auto c = config_with({{"llm_enabled", false}});
    const auto parts = engine::engine_pipeline_parts(c);
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::TranscriberChunkRecognizer>(parts.transcriber));
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::RuleBasedNoteStructurer>(parts.structurer));

    StreamingPipeline p(c);
    engine::Transcriber* t = engine::pipeline_transcriber(p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->config["model"], c["model"]);

    Rig rig;
    StreamingPipeline fake(c, rig.parts());
    EXPECT_EQ(engine::pipeline_transcriber(fake), nullptr);
}

TEST(EngineParts, LocalModelWritesTheNoteOnlyWhenEnabled) {
    EXPECT_FALSE(engine::engine_pipeline_parts(config_with({{"llm_enabled", false}})).summarizer);
    const auto parts = engine::engine_pipeline_parts(config_with({{"llm_enabled", true}, {"llm_model", "qwen2.5:7b"}}));
    auto local = std::dynamic_pointer_cast<engine::OllamaNoteSummarizer>(parts.summarizer);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->model_name(), "qwen2.5:7b");
}

const whisper::Tokenizer& fixture_tokenizer() {
    static whisper::Tokenizer tok = whisper::Tokenizer::from_json_text(whisper::testing::make_tokenizer_json());
    return tok;
}

// A speech model whose network says `words` in every window it is asked to decode.
std::shared_ptr<const engine::SpeechModel> speaking_model(const std::string& id, const std::string& words) {
    const auto& tok = fixture_tokenizer();
    const auto& sp = tok.special();
    std::vector<int> seq = {sp.timestamp_begin};
    for (int t : tok.encode(words)) seq.push_back(t);
    seq.push_back(sp.timestamp_begin + 100);
    auto m = std::make_shared<engine::SpeechModel>();
    m->id = id;
    m->network = std::make_shared<whisper::testing::ScriptedModel>(
        51865, [seq, transcribe = sp.transcribe, eot = sp.eot](const std::vector<int>& h) {
            auto it = std::find(h.rbegin(), h.rend(), transcribe);
            const std::size_t k = it == h.rend() ? 0 : static_cast<std::size_t>(it - h.rbegin());
            return whisper::testing::logprob_row(51865, {{k < seq.size() ? seq[k] : eot, 0.95f}});
        });
    m->tokenizer = std::shared_ptr<const whisper::Tokenizer>(&tok, [](const whisper::Tokenizer*) {});
    static auto vad = std::make_shared<const whisper::vad::SileroModel>(whisper::vad::SileroModel::load(OMB_VAD_MODEL));
    m->vad = vad;
    return m;
}

TEST(EngineParts, ChunkFilesGoThroughTheRealRecogniserInLiveMode) {
    struct LoaderGuard {
        ~LoaderGuard() { engine::set_speech_model_loader({}); }
    } guard;
    engine::set_speech_model_loader([](const std::string& id, const std::string&, const std::string&) {
        return speaking_model(id, " Hosta sedan en vecka.");
    });

    Rig rig;
    const std::string raw = rig.folder + "/speech_raw.wav", wav = rig.folder + "/speech.wav";
    const std::string cmd = "espeak-ng -v sv -s 150 -w " + raw + " 'Patienten har hostat sedan en vecka.' && sox " +
                            raw + " -r 16000 -c 1 " + wav + " pad 0 1 repeat 5 trim 0 20";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    rig.script = whisper::decode_audio_file(wav, 16000);
    rig.speed = 20;

    const auto c = config_with({{"llm_enabled", false}});
    engine::PipelineParts parts = engine::engine_pipeline_parts(c);
    const engine::PipelineParts fakes = rig.parts();
    parts.audio_source = fakes.audio_source;
    parts.write_chunk = fakes.write_chunk;
    parts.log = fakes.log;
    StreamingPipeline p(c, parts);
    ::testing::internal::CaptureStdout();
    p.start();
    for (int i = 0; i < 3000 && !rig.source->finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Note note = p.stop();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(p.get_progress().chunks_total, 2);
    EXPECT_EQ(p.get_progress().chunks_done, 2);
    EXPECT_NE(out.find("(live, beam=5)..."), std::string::npos) << out;
    EXPECT_NE(out.find("Transkriberar omb_chunk_"), std::string::npos) << out;
    const auto segs = p.get_live_transcript();
    ASSERT_FALSE(segs.empty());
    for (const auto& s : segs) {
        EXPECT_EQ(s.text, "Hosta sedan en vecka.");
        EXPECT_GE(s.start, 0.0);
        EXPECT_LE(s.end, 20.5);
    }
    // The second chunk repeats the first one's last words in its overlap; they are not kept twice.
    for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_GT(segs[i].start, segs[i - 1].start);
    EXPECT_FALSE(note.empty());
    EXPECT_TRUE(rig.chunk_files().empty());
}

}  // namespace
}  // namespace omb::engine::test
