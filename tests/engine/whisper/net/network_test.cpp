// The engine's forward passes against the independent numpy reference, and
// the decoder state's cache, batching and reordering.
#include "engine/whisper/attention.h"
#include "engine/whisper/model.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <thread>
#include <utility>

using namespace whisper;

namespace {

MelWindow reference_mel(const nlohmann::json& ref) {
    MelWindow m;
    m.n_mels = ref["n_mels"];
    m.n_frames = ref["n_frames"];
    m.data = wtest::floats(ref["mel"]);
    return m;
}

// Largest |a - b| / (1 + |b|).
double max_rel_error(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double e = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        e = std::max(e, std::fabs(double(a[i]) - b[i]) / (1.0 + std::fabs(double(b[i]))));
    return e;
}

std::vector<float> all_logits(const Model& m, std::shared_ptr<const EncodedWindow> w, const std::vector<int>& toks) {
    auto s = m.start(std::move(w));
    std::vector<float> logits;
    s->forward({toks}, logits, true);
    return logits;
}

// Plain argmax decoding with the cache, one token per step.
std::vector<int> greedy(const Model& m, std::shared_ptr<const EncodedWindow> w, const std::vector<int>& prompt,
                        int steps) {
    auto s = m.start(std::move(w));
    std::vector<float> logits;
    s->forward({prompt}, logits);
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        const int t = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        out.push_back(t);
        if (i + 1 < steps) s->forward({{t}}, logits);
    }
    return out;
}

struct Case {
    const char* fixture;  // make_model.py arguments, or the name of a shared folder
    const char* weights;  // file to load
    const char* compute;
    double enc_tolerance;
    double logit_tolerance;
    const char* reference = "";  // reference.py arguments ("--int8": its int8 emulation)
    bool shared = false;         // a model folder written by another program
};

// A failing row names itself, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.shared ? "shared " : "made ") << '"' << c.fixture << "\" " << c.weights << " compute " << c.compute
        << (*c.reference ? " against reference " : "") << c.reference;
}

class ReferenceMatch : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceMatch, EncoderLogitsAndGreedyTokens) {
    const Case& c = GetParam();
    std::string dir;
    if (c.shared) {
        dir = wtest::shared_model_dir(c.fixture);
        // Its absence is a broken checkout, not a reason to check the reader only against our own writer.
        ASSERT_FALSE(dir.empty()) << "shared fixture " << c.fixture << " not found under " << OMB_SHARED_DIR;
    } else {
        dir = wtest::model_dir(c.fixture);
    }
    auto model = load_model(dir, {.compute_type = c.compute, .threads = 3, .weights_file = c.weights});
    std::string ref_args = c.reference;
    // The engine keeps int8 cross- and self-attention keys and values in float16 where it has the kernels.
    const int head_dim = model->dims().d_model / model->dims().n_heads;
    if (ref_args.find("--int8") != std::string::npos && fast_attention_kernels(head_dim))
        ref_args += " --half-cross --half-self";
    const auto& ref = c.shared ? wtest::shared_reference(c.fixture) : wtest::reference(c.fixture, ref_args);
    EXPECT_EQ(model->weights_file(), c.weights);
    if (ref.contains("tie_margin") && !ref["tie_margin"].is_null()) {
        // The emulation is exact only if no activation sits so near a rounding
        // boundary that float32 rounding (about 1e-7 of a row's largest value)
        // could move it to the next int8 value: one such step moves every
        // output by int8 noise, which no bound tells from a fault. Bigger
        // networks always have such activations; their int8 products are
        // checked one by one instead.
        ASSERT_GE(ref["tie_margin"].get<double>(), 1e-6) << "fixture too near a rounding boundary for an exact comparison";
    }
    auto window = model->encode(reference_mel(ref));
    const auto& enc = dynamic_cast<const WhisperEncodedWindow&>(*window).encoder_output();
    EXPECT_LE(max_rel_error(enc, wtest::floats(ref["encoder"])), c.enc_tolerance);
    EXPECT_LE(max_rel_error(all_logits(*model, window, ref["tokens"]), wtest::floats(ref["logits"])), c.logit_tolerance);

    const std::vector<int> want = ref["greedy"];
    const std::vector<double> margins = ref["margins"];
    if (want.empty()) return;
    const std::vector<int> got = greedy(*model, window, ref["greedy_prompt"], static_cast<int>(want.size()));
    // Compare up to the first step whose top two logits are too close for the compute type.
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (margins[i] < 8 * c.logit_tolerance) break;
        ASSERT_EQ(got[i], want[i]) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReferenceMatch,
    ::testing::Values(Case{"", "model.bin", "float32", 1e-4, 1e-4}, Case{"", "model.safetensors", "float32", 1e-4, 1e-4},
                      Case{"--untied", "model.bin", "float32", 1e-4, 1e-4},
                      Case{"--untied", "model.safetensors", "float32", 1e-4, 1e-4},
                      Case{"--dtype float16", "model.bin", "float32", 1e-4, 1e-4},
                      Case{"--dtype float16", "model.safetensors", "float32", 1e-4, 1e-4},
                      Case{"--dtype bfloat16", "model.bin", "float32", 1e-4, 1e-4},
                      Case{"--mels 128 --seed 7", "model.bin", "float32", 1e-4, 1e-4},
                      // Quantised weights or compute: the same tokens, logits near. The
                      // 16-wide test model averages little noise away, so the bounds are loose.
                      Case{"--dtype int8", "model.bin", "float32", 6e-2, 3e-2},
                      // The same file against the weights it holds, in float32 and
                      // in int8 compute (which quantises them back to the file's values).
                      Case{"--dtype int8", "model.bin", "float32", 1e-4, 1e-4, "--int8-file"},
                      Case{"--dtype int8", "model.bin", "int8", 1e-5, 1e-5, "--int8 --int8-file"},
                      Case{"--dtype int16", "model.bin", "float32", 1.5e-2, 5e-3},
                      Case{"", "model.bin", "int8", 6e-2, 3e-2}, Case{"", "model.safetensors", "int8", 6e-2, 3e-2},
                      Case{"--dtype float16", "model.bin", "default", 6e-2, 3e-2},
                      // Heads of 64: the vectorised attention kernels, and float16
                      // cross-attention keys and values under int8.
                      Case{"--shape head64", "model.bin", "float32", 1e-4, 1e-4},
                      Case{"--shape head64", "model.bin", "int8", 6e-2, 6e-2},
                      // Against an emulation of the int8 arithmetic itself (per-row
                      // scales, rounding, clipping): only float32 rounding is left,
                      // about 1e-6. The outputs are layer-normed, of order one, so
                      // the bound is both absolute and relative; a rounding rule, a
                      // scale off by 0.4 % or rows sharing a scale miss it 1000-fold.
                      // Small networks only (see the tie margin above); one head of
                      // 64 for the vectorised attention and float16 cross-attention.
                      Case{"", "model.bin", "int8", 1e-5, 1e-5, "--int8"},
                      Case{"", "model.safetensors", "int8", 1e-5, 1e-5, "--int8"},
                      Case{"--dtype float16", "model.bin", "default", 1e-5, 1e-5, "--int8"},
                      Case{"--mels 128 --seed 7", "model.bin", "int8", 1e-5, 1e-5, "--int8"},
                      Case{"--shape head64-tiny --seed 5", "model.safetensors", "int8", 1e-5, 1e-5, "--int8"},
                      // A real model's width: the product and attention paths of real sizes.
                      Case{"--shape wide --formats safetensors", "model.safetensors", "float32", 1e-4, 1e-4},
                      Case{"--shape wide --formats safetensors", "model.safetensors", "int8", 8e-2, 8e-2},
                      // A model.bin written by the converter of the runtime that defined
                      // the format, against its own float64 outputs (measured 2e-6).
                      Case{"ct2-tiny", "model.bin", "float32", 1e-5, 1e-5, "", true}));

TEST(Network, BothLayoutsGiveTheSameLogits) {
    const auto& ref = wtest::reference("");
    const std::string dir = wtest::model_dir("");
    for (const char* compute : {"float32", "int8"}) {
        auto a = load_model(dir, {.compute_type = compute, .threads = 2, .weights_file = "model.bin"});
        auto b = load_model(dir, {.compute_type = compute, .threads = 2, .weights_file = "model.safetensors"});
        const auto mel = reference_mel(ref);
        EXPECT_LE(max_rel_error(all_logits(*a, a->encode(mel), ref["tokens"]),
                                all_logits(*b, b->encode(mel), ref["tokens"])),
                  1e-5)
            << compute;
    }
}

// The tiny fixture runs the plain attention code, heads of 64 the vectorised one.
const char* const kShapes[] = {"", "--shape head64"};

TEST(Network, IncrementalDecodingEqualsFullSequence) {
    for (const char* shape : kShapes)
    for (const char* compute : {"float32", "int8"}) {
        SCOPED_TRACE(shape);
        const auto& ref = wtest::reference(shape);
        auto m = load_model(wtest::model_dir(shape), {.compute_type = compute, .threads = 2});
        auto w = m->encode(reference_mel(ref));
        const std::vector<int> toks = {1, 5, 9, 2, 7, 7, 3};
        const std::vector<float> full = all_logits(*m, w, toks);
        const int V = m->dims().n_vocab;
        auto s = m->start(w);
        std::vector<float> logits;
        // Two tokens, then one at a time, then two at once: every split must agree.
        std::vector<std::vector<int>> pieces = {{1, 5}, {9}, {2}, {7, 7}, {3}};
        int pos = 0;
        for (const auto& piece : pieces) {
            s->forward({piece}, logits, true);
            pos += static_cast<int>(piece.size());
            EXPECT_EQ(s->length(), pos);
            std::vector<float> want(full.begin() + (pos - piece.size()) * V, full.begin() + pos * V);
            EXPECT_LE(max_rel_error(logits, want), 1e-5) << compute << " at " << pos;
        }
    }
}

// Shapes and compute types for comparing two ways of reaching the same
// logits. int8 on the 16-wide model only: it has so few activations that none
// sits near a rounding boundary, where the two ways' float32 rounding could
// put it on different int8 values.
const std::pair<const char*, const char*> kPaths[] = {{"", "float32"}, {"--shape head64", "float32"}, {"", "int8"}};

TEST(Network, BatchedHypothesesEqualSeparateOnesAfterReordering) {
    // Under int8 each hypothesis is its own activation row with its own scale:
    // a step that grouped them would change every logit by int8 noise.
    for (const auto& [shape, compute] : kPaths) {
    SCOPED_TRACE(std::string(shape) + " " + compute);
    const auto& ref = wtest::reference(shape);
    auto m = load_model(wtest::model_dir(shape), {.compute_type = compute, .threads = 3});
    auto w = m->encode(reference_mel(ref));
    const int V = m->dims().n_vocab;

    // One prompt, widened to three hypotheses, then reordered with a repeat.
    auto s = m->start(w);
    std::vector<float> logits;
    s->forward({{1, 2, 3}}, logits);
    const std::vector<int> widen = {0, 0, 0};
    s->select(widen);
    ASSERT_EQ(s->batch(), 3);
    s->forward({{10}, {11}, {12}}, logits);
    const std::vector<int> reorder = {2, 0, 2, 1};
    s->select(reorder);
    ASSERT_EQ(s->batch(), 4);
    s->forward({{20, 21}, {22, 23}, {24, 25}, {26, 27}}, logits);
    ASSERT_EQ(logits.size(), std::size_t(4 * V));

    const std::vector<std::vector<int>> seqs = {
        {1, 2, 3, 12, 20, 21}, {1, 2, 3, 10, 22, 23}, {1, 2, 3, 12, 24, 25}, {1, 2, 3, 11, 26, 27}};
    for (int h = 0; h < 4; ++h) {
        const std::vector<float> full = all_logits(*m, w, seqs[h]);
        std::vector<float> want(full.end() - V, full.end());
        std::vector<float> got(logits.begin() + h * V, logits.begin() + (h + 1) * V);
        EXPECT_LE(max_rel_error(got, want), 1e-5) << "hypothesis " << h;
    }
    // Shrinking back to one keeps that hypothesis.
    const std::vector<int> keep = {3};
    s->select(keep);
    s->forward({{5}}, logits);
    auto seq = seqs[3];
    seq.push_back(5);
    const std::vector<float> full = all_logits(*m, w, seq);
    EXPECT_LE(max_rel_error(logits, std::vector<float>(full.end() - V, full.end())), 1e-5);
    }
}

TEST(Network, ReorderingThatDropsAHypothesisReusesItsCachesCorrectly) {
    // Both compute types: int8 networks lay out some of their per-window state differently.
    for (const auto& [shape, compute] : kPaths) {
    SCOPED_TRACE(std::string(shape) + " " + compute);
    const auto& ref = wtest::reference(shape);
    auto m = load_model(wtest::model_dir(shape), {.compute_type = compute, .threads = 3});
    auto w = m->encode(reference_mel(ref));
    const int V = m->dims().n_vocab;
    auto s = m->start(w);
    std::vector<float> logits;
    s->forward({{1, 2, 3}}, logits);
    const std::vector<int> widen = {0, 0, 0, 0};
    s->select(widen);
    s->forward({{10}, {11}, {12}, {13}}, logits);
    // Hypothesis 2 is dropped and 1 doubled: the copy lands in 2's old buffers.
    const std::vector<int> reorder = {1, 1, 0, 3};
    s->select(reorder);
    s->forward({{30}, {31}, {32}, {33}}, logits);
    const std::vector<std::vector<int>> seqs = {
        {1, 2, 3, 11, 30}, {1, 2, 3, 11, 31}, {1, 2, 3, 10, 32}, {1, 2, 3, 13, 33}};
    for (int h = 0; h < 4; ++h) {
        const std::vector<float> full = all_logits(*m, w, seqs[h]);
        std::vector<float> got(logits.begin() + h * V, logits.begin() + (h + 1) * V);
        EXPECT_LE(max_rel_error(got, std::vector<float>(full.end() - V, full.end())), 1e-5) << "hypothesis " << h;
    }
    }
}

TEST(Network, ConcurrentCallsOnOneModelGiveTheSameResults) {
    for (const char* shape : kShapes)
    for (const char* compute : {"float32", "int8"}) {
        SCOPED_TRACE(shape);
        const auto& ref = wtest::reference(shape);
        auto m = load_model(wtest::model_dir(shape), {.compute_type = compute, .threads = 4});
        const auto mel = reference_mel(ref);
        const std::vector<int> prompt = {1, 2};
        const std::vector<int> expected = greedy(*m, m->encode(mel), prompt, 12);
        const std::vector<float> expected_logits = all_logits(*m, m->encode(mel), ref["tokens"]);
        std::vector<std::vector<int>> got(4);
        std::vector<std::vector<float>> got_logits(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int rep = 0; rep < 3; ++rep) {
                    auto w = m->encode(mel);
                    got[t] = greedy(*m, w, prompt, 12);
                    got_logits[t] = all_logits(*m, w, ref["tokens"]);
                }
            });
        for (auto& th : threads) th.join();
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(got[t], expected) << compute << " thread " << t;
            EXPECT_EQ(got_logits[t], expected_logits) << compute << " thread " << t;
        }
    }
}

TEST(Network, ThreadCountChangesNoBit) {
    // The encoder, a prompt and five-hypothesis steps: the work is split by
    // the thread count, the floats are not.
    for (const char* shape : kShapes)
    for (const char* compute : {"float32", "int8"}) {
        SCOPED_TRACE(std::string(shape) + " " + compute);
        const auto& ref = wtest::reference(shape);
        const auto mel = reference_mel(ref);
        std::vector<float> want;
        for (int threads : {1, 2, 3, 8}) {
            auto m = load_model(wtest::model_dir(shape), {.compute_type = compute, .threads = threads});
            auto w = m->encode(mel);
            std::vector<float> got = dynamic_cast<const WhisperEncodedWindow&>(*w).encoder_output();
            auto s = m->start(w);
            std::vector<float> logits;
            s->forward({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, logits, true);
            got.insert(got.end(), logits.begin(), logits.end());
            const std::vector<int> widen = {0, 0, 0, 0, 0};
            s->select(widen);
            for (int step = 0; step < 3; ++step) {
                s->forward({{13 + step}, {20}, {21 + step}, {30}, {31}}, logits);
                got.insert(got.end(), logits.begin(), logits.end());
            }
            if (want.empty()) want = got;
            else EXPECT_EQ(got, want) << threads << " threads";
        }
    }
}

TEST(Network, DimsComeFromTheWeights) {
    auto m = load_model(wtest::model_dir("--mels 128 --seed 7"), {.compute_type = "float32", .threads = 1});
    const ModelDims& d = m->dims();
    EXPECT_EQ(d.n_mels, 128);
    EXPECT_EQ(d.n_audio_ctx, 8);
    EXPECT_EQ(d.n_text_ctx, 24);
    EXPECT_EQ(d.n_vocab, 64);
    EXPECT_EQ(d.d_model, 16);
    EXPECT_EQ(d.n_encoder_layers, 2);
    EXPECT_EQ(d.n_decoder_layers, 2);
    EXPECT_EQ(d.n_heads, 2);
    EXPECT_EQ(m->compute_type(), "float32");
    EXPECT_EQ(m->threads(), 1);
}

TEST(Network, CallerMistakesAreReported) {
    const auto& ref = wtest::reference("");
    auto m = load_model(wtest::model_dir(""), {.compute_type = "float32", .threads = 2});
    MelWindow bad = reference_mel(ref);
    bad.n_frames -= 1;
    bad.data.resize(bad.data.size() - bad.n_mels);
    EXPECT_THROW(m->encode(bad), std::invalid_argument);

    auto w = m->encode(reference_mel(ref));
    auto s = m->start(w);
    std::vector<float> logits;
    EXPECT_THROW(s->forward({{64}}, logits), std::invalid_argument);               // id past the vocabulary
    EXPECT_THROW(s->forward({{-1}}, logits), std::invalid_argument);
    EXPECT_THROW(s->forward({{1}, {2}}, logits), std::invalid_argument);           // two rows for one hypothesis
    EXPECT_THROW(s->forward({{}}, logits), std::invalid_argument);
    EXPECT_THROW(s->forward({std::vector<int>(25, 1)}, logits), std::invalid_argument);  // past 24 positions
    s->forward({std::vector<int>(24, 1)}, logits);                                 // exactly the context fits
    EXPECT_EQ(s->length(), 24);
    EXPECT_THROW(s->forward({{1}}, logits), std::invalid_argument);
    const std::vector<int> out_of_range = {1};
    EXPECT_THROW(s->select(out_of_range), std::invalid_argument);
    EXPECT_THROW(s->select(std::span<const int>()), std::invalid_argument);

    auto other = load_model(wtest::model_dir(""), {.compute_type = "float32", .threads = 1});
    EXPECT_THROW(other->start(w), std::invalid_argument);
}

TEST(Network, ComputeTypes) {
    const std::pair<const char*, const char*> table[] = {
        {"float32", "float32"}, {"int8", "int8"},       {"auto", "int8"},         {"default", "int8"},
        {"float16", "int8"},    {"bfloat16", "int8"},   {"int8_float16", "int8"}, {"int8_float32", "int8"},
        {"int16", "int8"},
    };
    for (auto [in, out] : table) EXPECT_EQ(resolve_compute_type(in), out) << in;
    EXPECT_THROW(resolve_compute_type("float64"), std::invalid_argument);
    EXPECT_THROW(load_model(wtest::model_dir(""), {.compute_type = "fp8"}), std::invalid_argument);
}

}  // namespace
