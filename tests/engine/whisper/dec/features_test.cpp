#include "engine/whisper/features.h"
#include "engine/whisper/mel_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace whisper {
namespace {

std::vector<float> tone(double seconds, double hz, double amplitude) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kSampleRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / kSampleRate));
    return s;
}

float at(const LogMel& m, int band, int frame) {
    return m.data[static_cast<std::size_t>(band) * m.n_frames + frame];
}

TEST(MelFilters, MatchTheSlaneyBank) {
    struct Case {
        int n_mels;
        float row0_bin1;
        float largest;
    };
    for (const Case c : {Case{80, 0.02486259f, 0.025880683f}, Case{128, 0.01237399f, 0.04168175f}}) {
        const std::vector<float> bank = mel_filter_bank(c.n_mels);
        ASSERT_EQ(bank.size(), static_cast<std::size_t>(c.n_mels) * kFftBins);
        for (int k = 0; k < kFftBins; ++k) {
            if (k == 1)
                EXPECT_NEAR(bank[k], c.row0_bin1, 1e-8) << c.n_mels;
            else
                EXPECT_EQ(bank[k], 0.0f) << "row 0, bin " << k;
        }
        EXPECT_NEAR(*std::max_element(bank.begin(), bank.end()), c.largest, 1e-8);
        for (int m = 0; m < c.n_mels; ++m) EXPECT_EQ(bank[static_cast<std::size_t>(m) * kFftBins + 200], 0.0f);
    }
    const std::vector<float> bank = mel_filter_bank(80);
    EXPECT_NEAR(std::accumulate(bank.begin(), bank.end(), 0.0), 1.9990242, 1e-6);
    const float* last = bank.data() + 79 * kFftBins;
    for (int k = 0; k < kFftBins; ++k) EXPECT_EQ(last[k] != 0.0f, k >= 186 && k <= 199) << "bin " << k;
}

TEST(LogMel, FrameCountsAndSilence) {
    struct Case {
        std::size_t samples;
        int columns;
    };
    for (const Case c : {Case{0, 1}, Case{159, 1}, Case{160, 2}, Case{16000, 101}, Case{480000, 3001}}) {
        const std::vector<float> zeros(c.samples, 0.0f);
        const LogMel mel = compute_log_mel(zeros, 80);
        EXPECT_EQ(mel.n_mels, 80);
        EXPECT_EQ(mel.n_frames, c.columns) << c.samples;
        EXPECT_EQ(mel.content_frames(), c.columns - 1);
        ASSERT_EQ(mel.data.size(), static_cast<std::size_t>(80) * c.columns);
        for (float v : mel.data) ASSERT_NEAR(v, -1.5f, 1e-6f);
    }
}

TEST(LogMel, ToneMatchesKnownValues) {
    const LogMel mel = compute_log_mel(tone(1.0, 1000.0, 0.5), 80);
    ASSERT_EQ(mel.n_frames, 101);
    const auto [lo, hi] = std::minmax_element(mel.data.begin(), mel.data.end());
    EXPECT_NEAR(*hi, 1.4396517f, 1e-4f);
    EXPECT_NEAR(*lo, 1.4396517f - 2.0f, 1e-4f);  // the clamp: 8 decades below the peak
    EXPECT_NEAR(at(mel, 26, 50), *hi, 1e-4f);
    EXPECT_NEAR(at(mel, 0, 0), 0.79974794f, 1e-4f);
}

TEST(LogMel, AgreesWithNumpyReference) {
    // A chirp with noise and a silent stretch; short enough (1.37 s) that the
    // last frame is a partial hop and the reflection covers real samples.
    std::vector<float> s(21920);
    std::uint32_t rng = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        rng = rng * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kSampleRate;
        const double noise = (static_cast<double>(rng >> 8) / (1 << 24) - 0.5) * 0.05;
        const double chirp = 0.4 * std::sin(2 * M_PI * (200 + 1500 * t) * t);
        s[i] = (i > 8000 && i < 11000) ? 0.0f : static_cast<float>(chirp + noise);
    }
    const auto dir = std::filesystem::temp_directory_path() / ("omb_mel_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "samples.f32", out = dir / "mel.f32";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(s.data()),
                                              static_cast<std::streamsize>(s.size() * sizeof(float)));
    for (int n_mels : {80, 128}) {
        const std::string cmd = std::string(OMB_SYSTEM_PYTHON) + " " + OMB_MEL_REFERENCE + " " + in.string() + " " +
                                std::to_string(n_mels) + " " + out.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(out, std::ios::binary);
        std::vector<float> ref(std::filesystem::file_size(out) / sizeof(float));
        f.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * sizeof(float)));
        const LogMel mel = compute_log_mel(s, n_mels);
        ASSERT_EQ(mel.data.size(), ref.size());
        ASSERT_EQ(mel.n_frames, static_cast<int>(s.size() / kHopLength) + 1);
        double worst = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::fabs(double(mel.data[i]) - ref[i]));
        EXPECT_LT(worst, 1e-4) << n_mels << " bands";
    }
    std::filesystem::remove_all(dir);
}

TEST(MelWindow, CopiesColumnsAndPadsWithZero) {
    LogMel mel;
    mel.n_mels = 2;
    mel.n_frames = 5;
    mel.data = {1, 2, 3, 4, 5, 10, 20, 30, 40, 50};
    struct Case {
        int start, count, frames;
        std::vector<float> data;
    };
    const std::vector<Case> cases = {
        {1, 3, 4, {2, 3, 4, 0, 20, 30, 40, 0}},
        {3, 10, 4, {4, 5, 0, 0, 40, 50, 0, 0}},    // the file ends first
        {0, 5, 3, {1, 2, 3, 10, 20, 30}},          // the window is full
        {5, 2, 2, {0, 0, 0, 0}},                   // past the end
    };
    for (const auto& c : cases) {
        const MelWindow w = mel_window(mel, c.start, c.count, c.frames);
        EXPECT_EQ(w.n_mels, 2);
        EXPECT_EQ(w.n_frames, c.frames);
        EXPECT_EQ(w.data, c.data) << c.start << "+" << c.count;
    }
    EXPECT_EQ(mel_window(mel, 0, 5).n_frames, kWindowFrames);
}

}  // namespace
}  // namespace whisper
