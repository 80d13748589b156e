// The batch pipeline with scripted parts: recording, transcription,
// speakers, note writer and its outputs.
#include "engine/pipeline/batch_pipeline.h"
#include "engine/omb_transcribe_config.h"
#include "platform/utf8.h"
#include "tests/fakes/ollama/fake_ollama.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using omb::engine::Note;
using omb::engine::Segment;
using omb::engine::Segments;
using omb::engine::BatchParts;
using omb::engine::TranscriptionPipeline;
namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Delivers `samples` in one block as soon as it is started.
class OneBlockSource final : public omb::engine::AudioSource {
public:
    explicit OneBlockSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    void open(std::optional<int>, int, int channels, std::size_t, omb::engine::CaptureCallback cb) override {
        channels_ = channels;
        cb_ = std::move(cb);
    }
    void start() override {
        if (!samples_.empty()) cb_(samples_.data(), samples_.size() / channels_, 0);
    }
    void stop() override {}
    void close() override {}
    std::optional<std::string> device_name(int) override { return std::nullopt; }
    std::string describe() const override { return "test"; }

private:
    std::vector<float> samples_;
    int channels_ = 1;
    omb::engine::CaptureCallback cb_;
};

class ScriptedSummarizer final : public omb::engine::NoteSummarizer {
public:
    bool available = true;
    std::optional<Note> answer;
    int calls = 0;
    bool is_available() override { return available; }
    bool is_small_model() override { return true; }
    std::string model_name() override { return "gemma4:e2b"; }
    std::optional<std::string> summarize_chunk(const std::vector<Segment>&) override { return std::nullopt; }
    std::optional<Note> merge_summaries(const std::vector<std::string>&) override { return std::nullopt; }
    std::optional<Note> summarize(std::vector<Segment>&) override {
        ++calls;
        return answer;
    }
};

class Batch : public ::testing::Test {
protected:
    fs::path dir;
    std::string audio;
    std::vector<std::string> transcribed;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("omb_batch_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        audio = (dir / "besok.wav").string();
        std::ofstream(audio) << "not decoded by the scripted transcriber";
    }
    void TearDown() override { fs::remove_all(dir); }

    ojson config(bool llm, bool diarize) {
        ojson c = omb::engine::DEFAULT_CONFIG();
        c["llm_enabled"] = llm;
        c["diarization"] = diarize;
        c["hf_token"] = "hf_token_value";
        return c;
    }
    BatchParts parts() {
        BatchParts p;
        p.transcribe = [this](const std::string& path) {
            transcribed.push_back(path);
            return Segments{Segment{0, 2, "Jag har ont i halsen sedan tre dagar", ""},
                            Segment{2, 3, "Halsen är röd", ""}, Segment{3, 9, "Och feber på kvällarna också", ""}};
        };
        return p;
    }
};

TEST_F(Batch, RuleBasedNoteWithoutUsableModel) {
    auto summarizer = std::make_shared<ScriptedSummarizer>();
    summarizer->available = false;
    BatchParts p = parts();
    p.summarizer = summarizer;
    TranscriptionPipeline pipe(config(true, false), p);
    auto note = pipe.process(audio);
    ASSERT_TRUE(note);
    EXPECT_EQ(summarizer->calls, 0);
    EXPECT_EQ(transcribed, std::vector<std::string>{audio});
    EXPECT_FALSE(pipe.format().empty());
    EXPECT_EQ(pipe.format(), omb::engine::JournalStructurer::format_for_display(*note));
    EXPECT_EQ(pipe.get_raw_transcript(),
              "Jag har ont i halsen sedan tre dagar\nHalsen är röd\nOch feber på kvällarna också");
    for (auto& [h, t] : pipe.get_journal_for_tc()) EXPECT_FALSE(t.empty()) << h;
}

TEST_F(Batch, LocalModelNoteAndItsFallBack) {
    auto summarizer = std::make_shared<ScriptedSummarizer>();
    summarizer->answer = Note{{"Bedömning", "Faryngit."}, {"Aktuellt", "Halsont."}, {"Status", ""}};
    BatchParts p = parts();
    p.summarizer = summarizer;
    TranscriptionPipeline pipe(config(true, false), p);
    auto note = pipe.process(audio);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, *summarizer->answer);
    // In the order of the settings' headings, only those with text.
    EXPECT_EQ(pipe.get_journal_for_tc(), (std::vector<std::pair<std::string, std::string>>{
                                              {"Aktuellt", "Halsont."}, {"Bedömning", "Faryngit."}}));
    summarizer->answer.reset();
    auto fallback = pipe.process(audio);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(summarizer->calls, 2);
    EXPECT_NE(*fallback, Note{});
    EXPECT_FALSE(fallback->contains("Bedömning") && (*fallback)["Bedömning"] == "Faryngit.");
}

TEST_F(Batch, NoFileGivesNothing) {
    TranscriptionPipeline pipe(config(false, false), parts());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pipe.process());
    EXPECT_FALSE(pipe.process((dir / "saknas.wav").string()));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("❌ Ingen ljudfil att bearbeta"), std::string::npos);
    EXPECT_TRUE(transcribed.empty());
    EXPECT_EQ(pipe.format(), "");
    EXPECT_EQ(pipe.get_raw_transcript(), "");
    EXPECT_TRUE(pipe.get_journal_for_tc().empty());
}

// The diarisation library is not part of the system: the note is made
// without speakers and the failure is logged.
TEST_F(Batch, MissingDiarisationGoesOnWithoutSpeakers) {
    TranscriptionPipeline pipe(config(false, true), parts());
    ASSERT_TRUE(pipe.diarizer);
    testing::internal::CaptureStdout();
    auto note = pipe.process(audio);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(note);
    EXPECT_NE(log.find("⚠️  Diarisering misslyckades: "), std::string::npos) << log;
    for (const Segment& s : pipe.segments()) EXPECT_EQ(s.speaker, "");
}

class TwoSpeakers final : public omb::engine::SpeakerTurnSource {
public:
    std::vector<omb::engine::SpeakerTurn> turns(const std::string&, int) override {
        return {{0, 2.1, "SPEAKER_01"}, {2.1, 3, "SPEAKER_00"}, {3, 9, "SPEAKER_01"}};
    }
};

TEST_F(Batch, DiarisedSpeakersAreNamed) {
    BatchParts p = parts();
    p.diarisation = [](const std::string&) { return std::make_shared<TwoSpeakers>(); };
    TranscriptionPipeline pipe(config(false, true), p);
    ASSERT_TRUE(pipe.process(audio));
    EXPECT_EQ(pipe.get_raw_transcript(),
              "[Patient] Jag har ont i halsen sedan tre dagar\n[Läkare] Halsen är röd\n"
              "[Patient] Och feber på kvällarna också");
}

TEST_F(Batch, RecordingThenProcessing) {
    std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.5f, -2.0f, 0.99999f};
    BatchParts p = parts();
    p.audio_source = [samples] { return std::make_unique<OneBlockSource>(samples); };
    TranscriptionPipeline pipe(config(false, false), p);
    std::string path = (dir / "inspelning.wav").string();
    ASSERT_EQ(pipe.start_recording(path), path);
    EXPECT_TRUE(pipe.recorder.is_recording());
    EXPECT_FALSE(pipe.start_recording(path));  // already recording
    auto note = pipe.stop_and_process();
    ASSERT_TRUE(note);
    EXPECT_FALSE(pipe.recorder.is_recording());
    EXPECT_EQ(transcribed, std::vector<std::string>{path});

    // 16-bit PCM, 16 kHz mono, samples clamped before scaling.
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 44u + 2 * samples.size());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    auto u32 = [&](int at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
    auto s16 = [&](int at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); };
    EXPECT_EQ(u32(24), 16000);
    EXPECT_EQ(s16(22), 1);
    EXPECT_EQ(s16(34), 16);
    std::vector<int> pcm;
    for (std::size_t i = 0; i < samples.size(); ++i) pcm.push_back(s16(44 + 2 * i));
    EXPECT_EQ(pcm, (std::vector<int>{0, 16383, -16383, 32767, -32767, 32766}));
}

// The debug log is a support file: a whole run with the real local-model client
// leaves lengths, counts and headings in it, never what was said or written.
TEST_F(Batch, TheLogOfAFullRunHoldsNoWordOfTranscriptOrAnswer) {
    omb::fakes::FakeOllama fake;
    fake.set_models({"gemma4:e4b"});
    const std::vector<std::string> answer = {"── Aktuellt ──\nHalsont och frossa sedan tre dygn.\n",
                                             "── Bedömning ──\nTonsillit, streptokocker misstänks.\n"};
    fake.push_script(omb::fakes::FakeOllama::answer(answer));
    ojson c = config(true, false);
    c["llm_url"] = fake.url();
    c["llm_model"] = "gemma4:e4b";
    TranscriptionPipeline pipe(c, parts());
    testing::internal::CaptureStdout();
    auto note = pipe.process(audio);
    const std::string log = omb::utf8_lower(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(note);
    ASSERT_EQ(fake.requests_to("/api/generate").size(), 1u);
    EXPECT_EQ((*note)["Bedömning"], "Tonsillit, streptokocker misstänks.");
    EXPECT_FALSE(log.empty());

    std::string said;
    for (auto& s : pipe.get_raw_transcript()) said += s;
    for (auto& piece : answer) said += " " + piece;
    std::istringstream words(omb::utf8_lower(said));
    for (std::string w; words >> w;) {
        while (!w.empty() && std::string(",.:").find(w.back()) != std::string::npos) w.pop_back();
        if (w.size() < 4 || w == "──" || w == "aktuellt" || w == "bedömning") continue;  // headings may be named
        EXPECT_EQ(log.find(w), std::string::npos) << "\"" << w << "\" is in the log:\n" << log;
    }
}

TEST_F(Batch, StopWithoutAudio) {
    BatchParts p = parts();
    p.audio_source = [] { return std::make_unique<OneBlockSource>(std::vector<float>{}); };
    TranscriptionPipeline pipe(config(false, false), p);
    EXPECT_FALSE(pipe.stop_recording());  // not recording
    std::string path = (dir / "tom.wav").string();
    ASSERT_TRUE(pipe.start_recording(path));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pipe.stop_recording());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Inga ljud inspelade"), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
