// The generated model that hears one chosen sentence, through the real loader
// and the whole transcription loop: the text comes out as chosen (also å, ä,
// ö), confident enough that no fall-back runs, with times inside the audio.
#include "engine/whisper/audio_decode.h"
#include "engine/whisper/hf_hub.h"
#include "engine/whisper/model.h"
#include "engine/whisper/transcribe.h"
#include "engine/whisper/vad.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kSentence = "Hon mår illa och är yr sedan förra veckan.";

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The model, its tokenizer and two recordings, made once for the suite.
struct Fixture {
    fs::path work;
    std::shared_ptr<whisper::WhisperModel> model;
    std::unique_ptr<whisper::Tokenizer> tokenizer;
    std::string why_not;

    Fixture() : work(fs::temp_directory_path() / ("say_model_test." + std::to_string(::getpid()))) {
        if (!run("/usr/bin/python3 -c 'import numpy' 2>/dev/null") || !run("command -v espeak-ng >/dev/null") ||
            !run("command -v sox >/dev/null")) {
            why_not = "python3 with numpy, espeak-ng and sox are needed for the fixture";
            return;
        }
        fs::remove_all(work);
        fs::create_directories(work);
        const std::string w = work.string();
        const bool made =
            run("/usr/bin/python3 " OMB_SAY_MODEL " '" + w + "/cache' org/says --say '" + kSentence + "' >/dev/null") &&
            run("espeak-ng -v sv -s 150 -w '" + w + "/raw.wav' '" + kSentence + "' 2>/dev/null") &&
            // Silence around the speech, and a copy longer than one window.
            run("sox '" + w + "/raw.wav' -r 16000 -c 1 '" + w + "/short.wav' pad 3 1") &&
            run("sox '" + w + "/raw.wav' -r 16000 -c 1 '" + w + "/long.wav' pad 3 37");
        if (!made) throw std::runtime_error("the fixture could not be made in " + w);
        const auto snap = whisper::hf::find_snapshot(work / "cache", "org/says");
        if (!snap) throw std::runtime_error("the generated model is not in the cache");
        model = whisper::load_model(snap->string());
        tokenizer = std::make_unique<whisper::Tokenizer>(whisper::Tokenizer::load((*snap / "tokenizer.json").string()));
    }
    ~Fixture() { fs::remove_all(work); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const whisper::vad::SileroModel& vad_model() {
    static const whisper::vad::SileroModel m = whisper::vad::SileroModel::load(OMB_VAD_MODEL);
    return m;
}

// The options of a file transcription in the program, and the runtime's own.
whisper::TranscribeOptions file_mode() {
    whisper::TranscribeOptions o;
    o.beam_size = 10;
    o.best_of = 3;
    o.repetition_penalty = 1.2f;
    o.no_repeat_ngram_size = 3;
    o.initial_prompt = "Medicinskt samtal. Journalanteckning: anamnes, status, bedömning, åtgärd.";
    o.vad_filter = true;
    o.vad_options.threshold = 0.6f;
    o.vad_options.min_silence_duration_ms = 2000;
    return o;
}

}  // namespace

TEST(SayModel, SaysTheSentenceConfidentlyInEveryWindow) {
    Fixture& f = fixture();
    if (!f.why_not.empty()) GTEST_SKIP() << f.why_not;

    struct Case {
        const char* name;
        const char* audio;
        whisper::TranscribeOptions options;
        int segments;
    };
    whisper::TranscribeOptions plain;  // the runtime's defaults, no voice filter
    whisper::TranscribeOptions plain_vad;
    plain_vad.vad_filter = true;
    whisper::TranscribeOptions file_no_vad = file_mode();
    file_no_vad.vad_filter = false;
    whisper::TranscribeOptions live = file_mode();
    live.beam_size = 5;
    live.best_of = 1;
    whisper::TranscribeOptions no_timestamps = file_mode();
    no_timestamps.without_timestamps = true;
    const Case cases[] = {
        {"defaults", "short.wav", plain, 1},
        {"defaults with the voice filter", "short.wav", plain_vad, 1},
        {"file mode", "short.wav", file_mode(), 1},
        {"file mode without the voice filter", "short.wav", file_no_vad, 1},
        {"live mode", "short.wav", live, 1},
        {"without timestamps", "short.wav", no_timestamps, 1},
        // Two windows: the second is decoded after the first one's text as prompt.
        {"two windows", "long.wav", file_no_vad, 2},
        {"long, with the voice filter", "long.wav", file_mode(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> audio = whisper::decode_audio_file((f.work / c.audio).string());
        const double duration = static_cast<double>(audio.size()) / 16000.0;
        std::vector<whisper::Segment> segs;
        whisper::transcribe(*f.model, *f.tokenizer, audio, c.options,
                            [&](const whisper::Segment& s) {
                                segs.push_back(s);
                                return true;
                            },
                            &vad_model());
        ASSERT_EQ(static_cast<int>(segs.size()), c.segments);
        double previous_end = 0.0;
        for (const whisper::Segment& s : segs) {
            EXPECT_EQ(trimmed(s.text), kSentence);
            EXPECT_GT(s.avg_logprob, -0.05);
            EXPECT_LT(s.no_speech_prob, 1e-3);
            EXPECT_EQ(s.temperature, 0.0f);
            EXPECT_GE(s.start, previous_end);
            EXPECT_GT(s.end, s.start);
            EXPECT_LE(s.end, duration);
            previous_end = s.end;
        }
        if (c.options.vad_filter) {
            // The voice filter keeps the time line: the text starts near the speech, after the silence.
            EXPECT_GT(segs.front().start, 2.0);
            EXPECT_LT(segs.front().start, 3.2);
        }
    }
}

// A recording of some minutes, pulled from its file in pieces, gives exactly
// the transcript of its whole samples held at once: the voice filter over the
// whole, its chunks joined, that audio transcribed, times mapped back.
TEST(SayModel, ALongFileReadInPiecesGivesTheTranscriptOfItsWholeSamples) {
    Fixture& f = fixture();
    if (!f.why_not.empty()) GTEST_SKIP() << f.why_not;
    const std::vector<float> said = whisper::decode_audio_file((f.work / "raw.wav").string());

    // Silences shorter and longer than the filter's minimum (2 s), some longer
    // than a window, a stretch of speech longer than a window, and speech cut
    // off by the end of the file.
    std::vector<float> audio;
    std::uint32_t noise = 12345;
    auto pause = [&](double seconds) {
        for (long i = 0; i < static_cast<long>(seconds * 16000); ++i) {
            noise = noise * 1664525u + 1013904223u;
            audio.push_back(static_cast<float>(static_cast<int>(noise >> 24) - 128) * 1e-5f);
        }
    };
    for (double gap : {3.0, 0.8, 2.6, 1.2, 45.0, 5.0, 0.5, 0.4, 0.6, 0.4, 0.5, 0.3, 0.5, 0.6, 0.4, 0.5, 0.4, 0.5, 31.0,
                       2.2, 12.0, 1.9, 2.1, 40.0, 7.5, 0.3, 1.0}) {
        pause(gap);
        audio.insert(audio.end(), said.begin(), said.end());
    }
    audio.resize(audio.size() - said.size() / 2);
    const fs::path raw = f.work / "long.raw", file = f.work / "long.mp3";
    {
        std::ofstream out(raw, std::ios::binary);
        for (float v : audio) {
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 0.99997f) * 32767.0f));
            out.write(reinterpret_cast<const char*>(&s), sizeof s);
        }
    }
    // As a lossy stereo file at 44.1 kHz: decoded, down-mixed and resampled.
    ASSERT_TRUE(run("ffmpeg -nostdin -loglevel error -y -f s16le -ar 16000 -ac 1 -i '" + raw.string() +
                    "' -ar 44100 -ac 2 -c:a libmp3lame -b:a 96k '" + file.string() + "'"));

    const whisper::TranscribeOptions o = file_mode();
    struct Run {
        std::vector<whisper::Segment> segments;
        whisper::TranscriptionInfo info;
    };
    auto collect = [](Run& r) {
        return [&r](const whisper::Segment& s) {
            r.segments.push_back(s);
            return true;
        };
    };

    Run pulled;
    whisper::AudioFileSource source(file.string());
    pulled.info = whisper::transcribe(*f.model, *f.tokenizer, source, o, collect(pulled), &vad_model());

    Run held;
    const std::vector<float> whole = whisper::decode_audio_file(file.string());
    const auto total = static_cast<std::int64_t>(whole.size());
    const std::vector<whisper::vad::Chunk> chunks =
        whisper::vad::speech_timestamps(vad_model().probabilities(whole), total, o.vad_options);
    const std::vector<float> speech = whisper::vad::collect_chunks(whole, chunks);
    whisper::TranscribeOptions no_filter = o;
    no_filter.vad_filter = false;
    held.info = whisper::transcribe(*f.model, *f.tokenizer, speech, no_filter, collect(held));
    const whisper::vad::TimestampMap map(chunks);
    for (whisper::Segment& s : held.segments) {
        s.start = map.original_time(s.start, false);
        s.end = map.original_time(s.end, true);
    }

    EXPECT_GE(chunks.size(), 6u) << "the silences split the speech";
    EXPECT_GT(speech.size(), 16000u * 3 * 30) << "the speech spans more than three windows";
    EXPECT_EQ(pulled.info.duration, static_cast<double>(total) / 16000);
    EXPECT_EQ(pulled.info.duration_after_vad, static_cast<double>(speech.size()) / 16000);
    ASSERT_GE(held.segments.size(), 4u) << "one segment or more in each window";
    ASSERT_EQ(pulled.segments.size(), held.segments.size());
    for (std::size_t i = 0; i < held.segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const whisper::Segment &p = pulled.segments[i], &h = held.segments[i];
        EXPECT_EQ(p.id, h.id);
        EXPECT_EQ(p.seek, h.seek);
        EXPECT_EQ(p.start, h.start);
        EXPECT_EQ(p.end, h.end);
        EXPECT_EQ(p.text, h.text);
        EXPECT_EQ(p.tokens, h.tokens);
        EXPECT_EQ(p.avg_logprob, h.avg_logprob);
        EXPECT_EQ(p.no_speech_prob, h.no_speech_prob);
        EXPECT_EQ(p.temperature, h.temperature);
        EXPECT_EQ(p.compression_ratio, h.compression_ratio);
    }
}
