#include "engine/whisper/onnx_weights.h"
#include "engine/whisper/vad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

using whisper::vad::Chunk;

namespace {

struct Run {
    float p;
    int windows;
};

std::vector<float> probs(std::initializer_list<Run> runs) {
    std::vector<float> v;
    for (const Run& r : runs) v.insert(v.end(), r.windows, r.p);
    return v;
}

constexpr float S = 0.9f, Q = 0.1f, M = 0.5f;

struct Case {
    const char* name;
    std::vector<float> probs;
    whisper::vad::Options options;
    std::vector<Chunk> expect;
};

whisper::vad::Options opts(float threshold = 0.6f, int min_speech_ms = 0, double max_speech_s = INFINITY) {
    whisper::vad::Options o;
    o.threshold = threshold;
    o.min_silence_duration_ms = 2000;
    o.min_speech_duration_ms = min_speech_ms;
    o.max_speech_duration_s = max_speech_s;
    return o;
}

std::vector<float> max_speech_pattern() {
    std::vector<float> v = probs({{Q, 10}});
    for (int i = 0; i < 6; ++i) {
        auto part = probs({{S, 30}, {Q, 5}});
        v.insert(v.end(), part.begin(), part.end());
    }
    auto tail = probs({{Q, 80}});
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

}  // namespace

TEST(SpeechTimestamps, ReferenceCaseTable) {
    const std::vector<Case> cases = {
        {"two runs, long gap", probs({{Q, 10}, {S, 40}, {Q, 80}, {S, 30}, {Q, 20}}), opts(), {{0, 32000}, {60160, 92160}}},
        {"gap under min silence", probs({{Q, 10}, {S, 40}, {Q, 50}, {S, 30}, {Q, 20}}), opts(), {{0, 76800}}},
        {"speech to the end", probs({{Q, 10}, {S, 40}}), opts(), {{0, 25600}}},
        {"no speech", probs({{Q, 100}}), opts(), {}},
        {"hysteresis", probs({{Q, 10}, {S, 20}, {M, 100}, {S, 10}, {Q, 80}}), opts(), {{0, 78080}}},
        {"speech from window 0", probs({{S, 30}, {Q, 100}}), opts(), {{0, 21760}}},
        {"threshold 0.5", probs({{Q, 10}, {S, 40}, {Q, 80}, {S, 30}, {Q, 20}}), opts(0.5f), {{0, 32000}, {60160, 92160}}},
        {"min speech drops a blip", probs({{Q, 100}, {S, 5}, {Q, 100}}), opts(0.6f, 250), {}},
        {"max speech splits", max_speech_pattern(), opts(0.6f, 0, 3.0),
         {{0, 21760}, {21760, 58368}, {58368, 75520}, {75520, 118016}}},
    };
    for (const Case& c : cases) {
        auto got = whisper::vad::speech_timestamps(c.probs, static_cast<std::int64_t>(c.probs.size()) * 512, c.options);
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

TEST(SpeechTimestamps, CollectAndMapBack) {
    std::vector<Chunk> chunks = {{0, 32000}, {60160, 92160}};
    std::vector<float> audio(100000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i);
    auto joined = whisper::vad::collect_chunks(audio, chunks);
    ASSERT_EQ(joined.size(), 64000u);
    EXPECT_EQ(joined[31999], 31999.0f);
    EXPECT_EQ(joined[32000], 60160.0f);
    EXPECT_TRUE(whisper::vad::collect_chunks(audio, {}).empty());

    whisper::vad::TimestampMap map(chunks);
    struct T {
        double t;
        bool is_end;
        double expect;
    };
    for (T c : std::vector<T>{{0.0, false, 0.0}, {1.0, false, 1.0}, {1.92, false, 1.92}, {1.92, true, 1.92},
                              {2.5, false, 4.26}, {3.0, true, 4.76}, {2.0, true, 2.0}, {2.0, false, 3.76}}) {
        EXPECT_DOUBLE_EQ(map.original_time(c.t, c.is_end), c.expect) << c.t << " end=" << c.is_end;
    }
}

TEST(OnnxReader, RejectsDamagedFiles) {
    std::ifstream in(OMB_VAD_MODEL, std::ios::binary);
    ASSERT_TRUE(in) << OMB_VAD_MODEL;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    EXPECT_THROW(whisper::onnx::read_float_tensors(bytes.substr(0, bytes.size() / 2)), std::runtime_error);
    EXPECT_THROW(whisper::onnx::read_float_tensors(std::string("\x3a\xff\xff\xff\xff\x0f", 6)), std::runtime_error);
    EXPECT_THROW(whisper::onnx::read_float_tensors(""), std::runtime_error);
    EXPECT_THROW(whisper::vad::SileroModel::load("/nonexistent/vad.onnx"), std::runtime_error);
}

TEST(SileroModel, SilenceAndPadding) {
    auto model = whisper::vad::SileroModel::load(OMB_VAD_MODEL);
    // 1000 samples -> 2 windows; exactly 1024 -> 3 (a full padding window).
    EXPECT_EQ(model.probabilities(std::vector<float>(1000)).size(), 2u);
    EXPECT_EQ(model.probabilities(std::vector<float>(1024)).size(), 3u);
    for (float p : model.probabilities(std::vector<float>(16000))) EXPECT_LT(p, 0.2f);
    EXPECT_EQ(model.probabilities({}).size(), 1u);
}

TEST(SileroModel, VectorKernelsGiveThePortableBits) {
    auto model = whisper::vad::SileroModel::load(OMB_VAD_MODEL);
    // Three seconds of a chirp in noise with a silent stretch: the recurrent
    // state moves through quiet, sound and back.
    std::vector<float> audio(48000);
    std::uint32_t rng = 99;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        rng = rng * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        const double noise = (static_cast<double>(rng >> 8) / (1 << 24) - 0.5) * 0.1;
        audio[i] = (i > 20000 && i < 30000) ? 0.0f : static_cast<float>(0.5 * std::sin(2 * M_PI * (150 + 900 * t) * t) + noise);
    }
    whisper::vad::allow_vector_kernels(false);
    const std::vector<float> portable = model.probabilities(audio);
    whisper::vad::allow_vector_kernels(true);
    const std::vector<float> fast = model.probabilities(audio);
    ASSERT_EQ(fast.size(), portable.size());
    EXPECT_EQ(std::memcmp(fast.data(), portable.data(), fast.size() * sizeof(float)), 0);
}

TEST(SileroModel, FindsTheFileBesideTheProgram) {
    EXPECT_EQ(whisper::vad::find_model_file("", OMB_PROGRAM_DIR), std::string(OMB_PROGRAM_DIR) + "/silero_vad_v6.onnx");
    EXPECT_EQ(whisper::vad::find_model_file("/nonexistent/x.onnx", OMB_PROGRAM_DIR), "");
    EXPECT_EQ(whisper::vad::find_model_file("", "/nonexistent"), "");
}
