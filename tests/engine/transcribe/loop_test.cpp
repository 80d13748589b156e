#include "engine/whisper/transcribe.h"
#include "tests/fakes/whisper/scripted_model.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using whisper::DecodeOptions;
using whisper::DecodeResult;
using whisper::Segment;
using whisper::detail::split_by_timestamps;

namespace {

constexpr int kTb = 50364;  // <|0.00|> of the multilingual vocabulary
int ts(double seconds) { return kTb + static_cast<int>(std::lround(seconds / 0.02)); }

const whisper::Tokenizer& tokenizer() {
    static whisper::Tokenizer tok = whisper::Tokenizer::from_json_text(whisper::testing::make_tokenizer_json());
    return tok;
}

std::vector<int> text(const std::string& s) { return tokenizer().encode(s); }

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One decoding answer: the tokens and the scores the loop judges them by.
struct Answer {
    std::vector<int> tokens;
    double avg_logprob = -0.2;
    float no_speech_prob = 0.01f;
};

// A scripted decoder: answers by window (counted by the seek each prompt is
// asked at) and by temperature, and records every call.
struct Script {
    struct Call {
        std::vector<int> prompt;
        DecodeOptions options;
    };
    // window index -> temperature -> answer (temperature key as x10 integer)
    std::map<int, std::map<int, Answer>> answers;
    std::vector<Call> calls;
    int window = -1;
    const whisper::EncodedWindow* last_window = nullptr;

    whisper::detail::WindowDecoder decoder() {
        return [this](std::shared_ptr<const whisper::EncodedWindow> w, const std::vector<int>& prompt,
                      const DecodeOptions& d) {
            if (w.get() != last_window) ++window;  // a new encoder output: the next window
            last_window = w.get();
            calls.push_back({prompt, d});
            keep.push_back(w);
            auto& by_t = answers.at(window);
            auto it = by_t.find(static_cast<int>(std::lround(d.temperature * 10)));
            const Answer& a = it != by_t.end() ? it->second : by_t.at(-1);
            DecodeResult r;
            r.tokens = a.tokens;
            r.avg_logprob = a.avg_logprob;
            r.no_speech_prob = a.no_speech_prob;
            return r;
        };
    }
    std::vector<std::shared_ptr<const whisper::EncodedWindow>> keep;  // so addresses are not reused
};

struct LoopRun {
    std::vector<Segment> segments;
    whisper::TranscriptionInfo info;
};

LoopRun run(Script& script, double seconds, whisper::TranscribeOptions o = {}) {
    whisper::testing::ScriptedModel model(51865, [](const std::vector<int>&) { return std::vector<float>(51865); });
    std::vector<float> audio(static_cast<std::size_t>(seconds * 16000));
    LoopRun r;
    r.info = whisper::detail::transcribe_with(model, tokenizer(), audio, o,
                                              [&](const Segment& s) {
                                                  r.segments.push_back(s);
                                                  return true;
                                              },
                                              nullptr, script.decoder());
    return r;
}

}  // namespace

TEST(WindowSplit, SeekAdvanceAndSegmentTimes) {
    const int a = 100, b = 101;
    struct Case {
        const char* name;
        std::vector<int> tokens;
        std::vector<std::pair<double, double>> times;
        int advance;
    };
    const std::vector<Case> cases = {
        {"pairs, single ending", {ts(0), a, ts(2), ts(2), b, ts(4)}, {{10, 12}, {12, 14}}, 3000},
        {"ends in a pair", {ts(0), a, ts(2), ts(2)}, {{10, 12}}, 200},
        {"unfinished tail dropped", {ts(0), a, ts(2), ts(2), b}, {{10, 12}}, 200},
        {"one closing timestamp", {ts(0), a, ts(5)}, {{10, 15}}, 3000},
        {"no timestamps", {a, b}, {{10, 40}}, 3000},
        {"only the first timestamp", {ts(0), a, b}, {{10, 40}}, 3000},
        {"closes at its own start", {ts(0), ts(0), a}, {{10, 10}}, 0},
    };
    for (const Case& c : cases) {
        auto split = split_by_timestamps(c.tokens, kTb, 10.0, 3000, 30.0);
        ASSERT_EQ(split.pieces.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(split.pieces[i].start, c.times[i].first, 1e-9) << c.name;
            EXPECT_NEAR(split.pieces[i].end, c.times[i].second, 1e-9) << c.name;
        }
        EXPECT_EQ(split.seek_advance, c.advance) << c.name;
    }
}

TEST(CompressionRatio, ZlibDefaultLevel) {
    std::string hej;
    for (int i = 0; i < 20; ++i) hej += (i ? " hej" : "hej");
    EXPECT_NEAR(whisper::compression_ratio(hej), 79.0 / 15.0, 1e-9);
    EXPECT_NEAR(whisper::compression_ratio("Hello world"), 11.0 / 19.0, 1e-9);
    EXPECT_NEAR(whisper::compression_ratio(std::string(100, 'a')), 100.0 / 12.0, 1e-9);
    EXPECT_EQ(whisper::compression_ratio(""), 0.0);
}

TEST(TranscribeLoop, WindowsSeekPromptsAndSegments) {
    Script s;
    // 70 s: window 0 ends with a pair (resume at 4 s), window 1 at 4 s takes
    // its whole window, window 2 at 34 s, window 3 at 64 s.
    s.answers[0][-1] = {cat({{ts(0)}, text(" ett"), {ts(2)}, {ts(2)}, text(" två"), {ts(4)}, {ts(4)}})};
    s.answers[1][-1] = {cat({{ts(0)}, text(" tre"), {ts(5)}})};
    s.answers[2][-1] = {cat({text(" fyra")})};
    s.answers[3][-1] = {cat({{ts(0)}, text(" fem"), {ts(3)}})};
    LoopRun r = run(s, 70.0);
    ASSERT_EQ(r.segments.size(), 5u);
    struct E {
        double start, end;
        const char* text;
        int seek;
    };
    const E expect[] = {{0, 2, " ett", 0}, {2, 4, " två", 0}, {4, 9, " tre", 400}, {34, 64, " fyra", 3400}, {64, 67, " fem", 6400}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.segments[i].id, i + 1);
        EXPECT_NEAR(r.segments[i].start, expect[i].start, 1e-9) << i;
        EXPECT_NEAR(r.segments[i].end, expect[i].end, 1e-9) << i;
        EXPECT_EQ(r.segments[i].text, expect[i].text) << i;
        EXPECT_EQ(r.segments[i].seek, expect[i].seek) << i;
    }
    const auto& sp = tokenizer().special();
    const int sv = tokenizer().language_token("sv");
    // The first prompt has no history; later ones carry every emitted token.
    EXPECT_EQ(s.calls[0].prompt, (std::vector<int>{sp.sot, sv, sp.transcribe}));
    EXPECT_EQ(s.calls[1].prompt,
              cat({{sp.sot_prev, ts(0)}, text(" ett"), {ts(2), ts(2)}, text(" två"), {ts(4), sp.sot, sv, sp.transcribe}}));
    EXPECT_EQ(s.calls.size(), 4u);  // no fall-back
    EXPECT_NEAR(r.info.duration, 70.0, 1e-9);
}

TEST(TranscribeLoop, NoSpeechSkipDependsOnLogProb) {
    for (double logprob : {-1.01, -0.99}) {
        Script s;
        s.answers[0][-1] = {cat({{ts(0)}, text(" hm"), {ts(1)}}), logprob, 0.61f};
        s.answers[1][-1] = {cat({{ts(0)}, text(" ja"), {ts(1)}})};
        LoopRun r = run(s, 40.0);
        if (logprob < -1.0) {
            ASSERT_EQ(r.segments.size(), 1u);
            EXPECT_EQ(r.segments[0].text, " ja");
            EXPECT_NEAR(r.segments[0].start, 30.0, 1e-9);  // the skipped window was consumed whole
            EXPECT_EQ(s.calls.size(), 2u);                  // silence is not decoded again hotter
            EXPECT_EQ(s.calls[1].prompt.front(), tokenizer().special().sot);
        } else {
            ASSERT_EQ(r.segments.size(), 2u);
            EXPECT_EQ(r.segments[0].text, " hm");
        }
    }
}

TEST(TranscribeLoop, TemperatureFallbackChoosesAndResetsThePrompt) {
    std::string rep;
    for (int i = 0; i < 30; ++i) rep += " hej";
    Script s;
    // Every temperature fails: 0.0 is too repetitive, the others score low.
    s.answers[0][0] = {cat({{ts(0)}, text(rep), {ts(9)}}), -0.1};
    s.answers[0][2] = {cat({{ts(0)}, text(" a"), {ts(9)}}), -1.6};
    s.answers[0][4] = {cat({{ts(0)}, text(" b"), {ts(9)}}), -1.2};
    s.answers[0][6] = {cat({{ts(0)}, text(" c"), {ts(9)}}), -1.4};
    s.answers[0][8] = {cat({{ts(0)}, text(" d"), {ts(9)}}), -1.3};
    s.answers[0][10] = {cat({{ts(0)}, text(" e"), {ts(9)}}), -1.5};
    // Window 1 passes at 0.2.
    s.answers[1][0] = {cat({{ts(0)}, text(rep), {ts(9)}}), -0.1};
    s.answers[1][-1] = {cat({{ts(0)}, text(" ok"), {ts(9)}}), -0.3};
    s.answers[2][-1] = {cat({{ts(0)}, text(" sist"), {ts(9)}}), -0.3};
    whisper::TranscribeOptions o;
    o.beam_size = 10;
    o.best_of = 3;
    LoopRun r = run(s, 90.0, o);
    ASSERT_EQ(r.segments.size(), 3u);
    // Highest log-probability among those under the compression threshold,
    // reported at the last temperature tried.
    EXPECT_EQ(r.segments[0].text, " b");
    EXPECT_FLOAT_EQ(r.segments[0].temperature, 1.0f);
    EXPECT_DOUBLE_EQ(r.segments[0].avg_logprob, -1.2);
    EXPECT_EQ(r.segments[1].text, " ok");
    EXPECT_FLOAT_EQ(r.segments[1].temperature, 0.2f);
    ASSERT_EQ(s.calls.size(), 6u + 2u + 1u);
    // Beam search at 0, sampling best-of at higher temperatures.
    EXPECT_EQ(s.calls[0].options.beam_size, 10);
    EXPECT_EQ(s.calls[1].options.beam_size, 1);
    EXPECT_EQ(s.calls[1].options.best_of, 3);
    EXPECT_FLOAT_EQ(s.calls[1].options.temperature, 0.2f);
    // After a window decoded above 0.5 the next gets no history; after 0.2 it does.
    EXPECT_EQ(s.calls[6].prompt.front(), tokenizer().special().sot);
    EXPECT_EQ(s.calls[8].prompt.front(), tokenizer().special().sot_prev);
}

TEST(TranscribeLoop, InitialPromptCutTo223AndConditioning) {
    std::string words;
    for (int i = 0; i < 300; ++i) words += " ord";
    const std::vector<int> encoded = text(" " + words.substr(1));
    ASSERT_GT(encoded.size(), 223u);
    for (bool condition : {true, false}) {
        Script s;
        s.answers[0][-1] = {cat({{ts(0)}, text(" ett"), {ts(9)}})};
        s.answers[1][-1] = {cat({{ts(0)}, text(" två"), {ts(9)}})};
        whisper::TranscribeOptions o;
        o.initial_prompt = "  " + words + "  ";
        o.condition_on_previous_text = condition;
        run(s, 40.0, o);
        const auto& p0 = s.calls[0].prompt;
        const auto& sp = tokenizer().special();
        ASSERT_EQ(p0.size(), 1u + 223u + 3u);
        EXPECT_EQ(p0.front(), sp.sot_prev);
        EXPECT_EQ(std::vector<int>(p0.begin() + 1, p0.begin() + 224), std::vector<int>(encoded.end() - 223, encoded.end()));
        const auto& p1 = s.calls[1].prompt;
        if (condition) {
            ASSERT_EQ(p1.size(), 227u);
            const auto first = cat({{ts(0)}, text(" ett"), {ts(9)}});
            EXPECT_EQ(std::vector<int>(p1.end() - 3 - static_cast<std::ptrdiff_t>(first.size()), p1.end() - 3), first);
        } else {
            EXPECT_EQ(p1.front(), sp.sot);  // the initial prompt conditions only the first window
        }
    }
}

TEST(TranscribeLoop, SuppressionAndOptionsReachTheDecoder) {
    Script s;
    s.answers[0][-1] = {cat({{ts(0)}, text(" ett"), {ts(9)}})};
    whisper::TranscribeOptions o;
    o.repetition_penalty = 1.2f;
    o.no_repeat_ngram_size = 3;
    run(s, 10.0, o);
    const DecodeOptions& d = s.calls.at(0).options;
    EXPECT_FLOAT_EQ(d.repetition_penalty, 1.2f);
    EXPECT_EQ(d.no_repeat_ngram_size, 3);
    EXPECT_EQ(d.max_initial_timestamp_index, 50);
    const auto& sp = tokenizer().special();
    auto ns = tokenizer().non_speech_tokens();
    for (int t : ns) EXPECT_TRUE(std::binary_search(d.suppress_tokens.begin(), d.suppress_tokens.end(), t)) << t;
    for (int t : {sp.transcribe, sp.translate, sp.sot, sp.sot_prev, sp.sot_lm, sp.no_speech})
        EXPECT_TRUE(std::binary_search(d.suppress_tokens.begin(), d.suppress_tokens.end(), t)) << t;
    EXPECT_TRUE(std::is_sorted(d.suppress_tokens.begin(), d.suppress_tokens.end()));
    EXPECT_EQ(std::count(d.suppress_tokens.begin(), d.suppress_tokens.end(), -1), 0);

    whisper::TranscribeOptions bad;
    bad.language = "xx";
    EXPECT_THROW(run(s, 1.0, bad), std::invalid_argument);
}

#include "engine/whisper/audio_decode.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

TEST(TranscribeLoop, VoiceActivityFilterKeepsTheFileTimeLine) {
    auto vad = whisper::vad::SileroModel::load(OMB_VAD_MODEL);
    whisper::testing::ScriptedModel model(51865, [](const std::vector<int>&) { return std::vector<float>(51865); });
    whisper::TranscribeOptions o;
    o.vad_filter = true;
    o.vad_options.threshold = 0.6f;
    o.vad_options.min_silence_duration_ms = 2000;

    {  // a recording of silence is never decoded
        Script s;
        std::vector<float> silence(16000 * 20);
        int n = 0;
        auto info = whisper::detail::transcribe_with(model, tokenizer(), silence, o, [&](const Segment&) { return ++n, true; },
                                                     &vad, s.decoder());
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(s.calls.empty());
        EXPECT_NEAR(info.duration, 20.0, 1e-9);
        EXPECT_EQ(info.duration_after_vad, 0.0);
    }

    namespace fs = std::filesystem;
    fs::path wav = fs::temp_directory_path() / ("omb_vad_loop_" + std::to_string(::getpid()) + ".wav");
    std::string cmd = "espeak-ng -v sv -s 150 -w " + wav.string() + " 'Patienten har ont i magen sedan i morse.'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<float> speech = whisper::decode_audio_file(wav.string());
    fs::remove(wav);
    std::vector<float> audio(16000 * 45);  // 45 s of silence, then the sentence, then 1 s
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + 16000);

    auto chunks = whisper::vad::speech_timestamps(vad.probabilities(audio), static_cast<std::int64_t>(audio.size()),
                                                  o.vad_options);
    ASSERT_EQ(chunks.size(), 1u);
    const double speech_start = static_cast<double>(chunks[0].start) / 16000;
    EXPECT_GT(speech_start, 44.0);

    Script s;
    s.answers[0][-1] = {cat({{ts(0)}, text(" ont"), {ts(1)}, {ts(1)}, text(" magen"), {ts(2)}})};
    std::vector<Segment> got;
    auto info = whisper::detail::transcribe_with(model, tokenizer(), audio, o,
                                                 [&](const Segment& seg) { return got.push_back(seg), true; }, &vad,
                                                 s.decoder());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].start, std::round(speech_start * 100) / 100, 1e-9);
    EXPECT_NEAR(got[0].end, std::round((speech_start + 1.0) * 100) / 100, 1e-9);
    EXPECT_NEAR(got[1].end, std::round((speech_start + 2.0) * 100) / 100, 1e-9);
    EXPECT_NEAR(info.duration_after_vad, static_cast<double>(chunks[0].end - chunks[0].start) / 16000, 1e-9);
    EXPECT_NEAR(info.duration, static_cast<double>(audio.size()) / 16000, 1e-9);
}
