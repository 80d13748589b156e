// Chunk files and the cutting rule of a live recording.
#include "engine/pipeline/chunk_cutting.h"
#include "engine/audio/wav_writer.h"
#include "pipeline_fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

namespace omb::engine::test {
namespace {

using engine::ChunkCutter;
using engine::find_silence_cut;

TEST(ChunkWav, SamplesAreClampedThenScaledAndTruncated) {
    struct Case {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},        {0.5f, 16383},   {-0.5f, -16383}, {1.0f, 32767},  {-1.0f, -32767},
        {1.7f, 32767},    {-3.0f, -32767}, {0.99999f, 32766}, {1e-5f, 0},   {-4e-5f, -1},
        {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::float_to_pcm16(c.in), c.out) << c.in;
}

TEST(ChunkWav, WritesAPrivateUniquePcmFileInTheFolder) {
    Rig rig;
    std::vector<float> s{0.25f, -0.25f, 2.0f, -2.0f, 0.0f};
    const std::string a = engine::write_chunk_wav(s.data(), s.size(), 16000, 1, rig.folder);
    const std::string b = engine::write_chunk_wav(s.data(), s.size(), 16000, 1, rig.folder);
    EXPECT_NE(a, b);
    const auto name = std::filesystem::path(a).filename().string();
    EXPECT_EQ(name.rfind("omb_chunk_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".wav");
    EXPECT_EQ(std::filesystem::path(a).parent_path().string(), rig.folder);
    struct stat st{};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 44 + 10);

    WavData w = read_wav(a);
    EXPECT_EQ(w.sample_rate, 16000);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 16);
    std::vector<int> ints;
    for (float f : w.samples) ints.push_back(static_cast<int>(std::lround(f * 32767.0f)));
    EXPECT_EQ(ints, (std::vector<int>{8191, -8191, 32767, -32767, 0}));
}

TEST(ChunkWav, AFolderThatCannotTakeTheFileRaisesAndLeavesNothing) {
    Rig rig;
    std::vector<float> s(100, 0.1f);
    EXPECT_THROW(engine::write_chunk_wav(s.data(), s.size(), 16000, 1, rig.folder + "/missing"), std::runtime_error);
    EXPECT_TRUE(rig.chunk_files().empty());
}

// Silence search on a 16 kHz buffer of speech with pauses.
TEST(SilenceCut, FindsTheFirstFullPauseAfterTheLowerBound) {
    struct Case {
        const char* name;
        double length;
        std::vector<std::pair<double, double>> pauses;
        double min_s, max_s;
        double expected;  // seconds
    } cases[] = {
        {"no pause: upper bound", 70, {}, 30, 90, 70.0},
        {"bound beyond buffer is the buffer", 50, {}, 30, 40, 40.0},
        {"pause at the 30 s mark cuts 0.95 s into it", 70, {{30.0, 1.5}}, 30, 90, 30.95},
        {"pause of 0.9 s is no pause", 70, {{40.0, 0.9}}, 30, 90, 70.0},
        {"pause before the lower bound is ignored", 70, {{20.0, 3.0}}, 30, 90, 70.0},
        {"pause straddling the bound counts from the bound", 70, {{29.5, 2.0}}, 30, 90, 30.95},
        {"first of two pauses", 80, {{45.0, 1.2}, {50.0, 3.0}}, 30, 90, 45.95},
        // Two short pauses do not add up to one: the loud window between them starts the count again.
        {"loud window between two short pauses", 80, {{40.0, 0.6}, {40.7, 0.6}, {50.0, 1.5}}, 30, 90, 50.95},
        {"upper bound not above lower: upper bound", 70, {{10.0, 2.0}}, 30, 30, 30.0},
    };
    for (const auto& c : cases) {
        const auto audio = speech_signal(c.length, c.pauses);
        const std::size_t cut =
            find_silence_cut(audio.data(), audio.size(), 1, kRate, c.min_s, c.max_s, 0.01, 1.0);
        EXPECT_NEAR(static_cast<double>(cut) / kRate, c.expected, 1e-9) << c.name;
    }
}

TEST(SilenceCut, ALevelOfExactlyTheThresholdIsLoud) {
    std::vector<float> audio(50 * kRate, 0.01f);
    EXPECT_EQ(find_silence_cut(audio.data(), audio.size(), 1, kRate, 30, 90, 0.01, 1.0), audio.size());
    std::fill(audio.begin(), audio.end(), 0.0099f);
    EXPECT_EQ(find_silence_cut(audio.data(), audio.size(), 1, kRate, 30, 90, 0.01, 1.0),
              static_cast<std::size_t>(30.95 * kRate));
}

// Replays a recording through the cutting rule the way the producer does:
// audio arrives in 100-ms blocks and the buffer is looked at every 0.5 s;
// whatever is left at the end becomes a last chunk when longer than 1 s.
struct Cut {
    double start;  // on the recording's time line
    double duration;
};
std::vector<Cut> replay(const std::vector<float>& rec, int chunk_s = 60) {
    ChunkCutter cutter(kRate, 1, chunk_s, 2.0, 15);
    std::vector<float> buf;
    double buf_start = 0;
    std::vector<Cut> cuts;
    for (std::size_t pos = 0; pos < rec.size();) {
        const std::size_t n = std::min<std::size_t>(5 * kBlock, rec.size() - pos);
        buf.insert(buf.end(), rec.begin() + pos, rec.begin() + pos + n);
        pos += n;
        if (buf.size() < cutter.target_frames()) continue;
        const std::size_t cut = cutter.cut_point(buf.data(), buf.size());
        cuts.push_back({buf_start, static_cast<double>(cut) / kRate});
        const std::size_t keep = cutter.keep_from(cut);
        buf.erase(buf.begin(), buf.begin() + keep);
        buf_start += static_cast<double>(keep) / kRate;
        cutter.mark_cut();
    }
    if (buf.size() > static_cast<std::size_t>(kRate)) cuts.push_back({buf_start, static_cast<double>(buf.size()) / kRate});
    return cuts;
}

TEST(ChunkCutting, CutPointsOfRecordingsWithAndWithoutPauses) {
    struct Case {
        const char* name;
        double length;
        std::vector<std::pair<double, double>> pauses;
        std::vector<Cut> expected;
    } cases[] = {
        {"one second: nothing", 1.0, {}, {}},
        {"ten seconds: one chunk at the end", 10.0, {}, {{0, 10}}},
        {"continuous speech, 150 s", 150.0, {}, {{0, 15}, {13, 60}, {71, 60}, {129, 21}}},
        {"pause in the second chunk's search window", 150.0, {{60.0, 1.5}},
         // buffer of chunk 2 starts at 13 s; the pause lies 47 s into it
         {{0, 15}, {13, 47.95}, {58.95, 60.05}, {117, 33}}},
        {"pause too early in the buffer is passed over", 100.0, {{30.0, 2.0}}, {{0, 15}, {13, 60}, {71, 29}}},
        {"pause of 0.9 s does not cut", 100.0, {{50.0, 0.9}}, {{0, 15}, {13, 60}, {71, 29}}},
        {"first chunk ignores pauses", 40.0, {{5.0, 3.0}}, {{0, 15}, {13, 27}}},
    };
    for (const auto& c : cases) {
        const auto cuts = replay(speech_signal(c.length, c.pauses));
        ASSERT_EQ(cuts.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_NEAR(cuts[i].start, c.expected[i].start, 1e-6) << c.name << " chunk " << i + 1;
            EXPECT_NEAR(cuts[i].duration, c.expected[i].duration, 1e-6) << c.name << " chunk " << i + 1;
        }
    }
}

TEST(ChunkCutting, ShortChunkLengthsSearchFromThirtySeconds) {
    // With 40-s chunks the search runs from 30 s; a pause at 35 s of the buffer cuts there.
    ChunkCutter cutter(kRate, 1, 40, 2.0, 15);
    cutter.mark_cut();
    const auto audio = speech_signal(40.0, {{35.0, 1.2}});
    EXPECT_NEAR(static_cast<double>(cutter.cut_point(audio.data(), audio.size())) / kRate, 35.95, 1e-9);
    const auto early = speech_signal(40.0, {{25.0, 1.2}});
    EXPECT_EQ(cutter.cut_point(early.data(), early.size()), early.size());
}

}  // namespace
}  // namespace omb::engine::test
