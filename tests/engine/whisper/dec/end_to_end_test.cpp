// Window decoding on a real (tiny, random-weight) network against an
// independent numpy decoding of the same weights with the same rules.
#include "engine/whisper/decoder_api.h"
#include "engine/whisper/model.h"
#include "tests/engine/whisper/tiny_specials.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace whisper {
namespace {

namespace fs = std::filesystem;

using wtest::tiny_specials;

class TinyModel : public ::testing::Test {
protected:
    // Made by the first test; a fixture that cannot be made fails each test
    // (gtest would report a failed SetUpTestSuite as skipped tests).
    void SetUp() override { ASSERT_NO_THROW(prepare()); }
    static void prepare() {
        if (ref_) return;
        if (!dir_) dir_ = new fs::path(fs::temp_directory_path() / ("omb_wdec_e2e_" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        const std::string py = OMB_SYSTEM_PYTHON, tools = OMB_WHISPER_TOOLS;
        const std::string d = dir_->string();
        run("OPENBLAS_NUM_THREADS=1 " + py + " " + tools + "/make_model.py " + d + " --seed 1");
        // 24 text positions with the start token at position 3: 21 steps.
        run("OPENBLAS_NUM_THREADS=1 " + py + " " + OMB_DECODE_REFERENCE + " " + tools + " " + d + " " + d +
            "/ref.json --prompt 51,52,54,58 --eot 50 --no-speech 57 --penalty 1.2 --ngram 3 --steps 21");
        std::ifstream in(*dir_ / "ref.json");
        std::stringstream ss;
        ss << in.rdbuf();
        ref_ = new nlohmann::json(nlohmann::json::parse(ss.str()));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (dir_) fs::remove_all(*dir_, ec);
        delete dir_;
        delete ref_;
        dir_ = nullptr;
        ref_ = nullptr;
    }
    static void run(const std::string& cmd) {
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture command failed: " + cmd);
    }
    static MelWindow mel() {
        MelWindow m;
        m.n_mels = (*ref_)["n_mels"];
        m.n_frames = (*ref_)["n_frames"];
        m.data = (*ref_)["mel"].get<std::vector<float>>();
        return m;
    }
    static fs::path* dir_;
    static nlohmann::json* ref_;
};
fs::path* TinyModel::dir_ = nullptr;
nlohmann::json* TinyModel::ref_ = nullptr;

DecodeOptions greedy_options() {
    DecodeOptions o;
    o.beam_size = 1;
    o.suppress_blank = false;
    return o;
}

TEST_F(TinyModel, GreedyDecodingAgreesWithTheReference) {
    const auto model = load_model(dir_->string(), {.compute_type = "float32", .threads = 2});
    DecodeOptions o = greedy_options();
    o.repetition_penalty = 1.2f;
    o.no_repeat_ngram_size = 3;
    const DecodeResult r = decode_window(*model, model->encode(mel()), {51, 52, 54, 58}, o, tiny_specials());

    // A random network repeats itself; the penalty and the n-gram ban break
    // the loops, so this compares the rules on real logits as well.
    const std::vector<int> want = (*ref_)["tokens"];
    const std::vector<double> margins = (*ref_)["margins"];
    ASSERT_GT(*std::min_element(margins.begin(), margins.end()), 1e-2) << "fixture too close to call in float32";
    EXPECT_EQ(r.tokens, want);
    EXPECT_NEAR(r.sum_logprob, (*ref_)["sum_logprob"].get<double>(), 1e-3);
    EXPECT_NEAR(r.no_speech_prob, (*ref_)["no_speech"].get<double>(), 1e-5);
}

TEST_F(TinyModel, BeamAndTimestampDecodingRunOnTheNetwork) {
    const auto model = load_model(dir_->string(), {.compute_type = "int8", .threads = 2});
    const auto window = model->encode(mel());
    DecodeOptions o = greedy_options();
    o.beam_size = 4;
    o.max_initial_timestamp_index = 2;
    const DecodeResult r = decode_window(*model, window, {51, 52, 54}, o, tiny_specials());
    ASSERT_FALSE(r.tokens.empty());
    EXPECT_GE(r.tokens[0], 59);
    EXPECT_LE(r.tokens[0], 61);
    EXPECT_TRUE(std::isfinite(r.sum_logprob));
    EXPECT_LE(r.sum_logprob, 0.0);
    for (int t : r.tokens) EXPECT_NE(t, tiny_specials().no_timestamps);
}

}  // namespace
}  // namespace whisper
