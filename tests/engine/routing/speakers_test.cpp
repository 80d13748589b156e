// Speaker turns given to segments, the two speakers named, and the
// diarisation that is not installed.
#include "engine/diarizer.h"

#include <gtest/gtest.h>

namespace {

using omb::engine::Segment;
using omb::engine::Segments;
using omb::engine::Diarizer;
using omb::engine::SpeakerTurn;

std::vector<std::string> speakers(const Segments& s) {
    std::vector<std::string> out;
    for (const Segment& x : s) out.push_back(x.speaker);
    return out;
}

TEST(AssignSpeakers, LongestOverlapFirstOnTieNoneWithoutOverlap) {
    std::vector<SpeakerTurn> turns = {{0.0, 4.0, "A"}, {4.0, 10.0, "B"}, {10.0, 12.0, "A"}, {12.0, 14.0, "C"}};
    Segments segs = {
        Segment{0.5, 3.5, "inside A", "old"},
        Segment{3.0, 6.0, "mostly B", ""},      // 1 s of A, 2 s of B
        Segment{9.0, 11.0, "tie B and A", ""},  // 1 s each: the first turn wins
        Segment{11.0, 13.0, "tie A and C", ""},
        Segment{20.0, 21.0, "after every turn", "old"},  // no overlap: no speaker
        Segment{4.0, 4.0, "empty span", ""},
    };
    Segments& same = Diarizer::assign_speakers(segs, turns);
    EXPECT_EQ(&same, &segs);
    EXPECT_EQ(speakers(segs), (std::vector<std::string>{"A", "B", "B", "A", "", ""}));
    Segments none = {Segment{0, 1, "x", "kept?"}};
    Diarizer::assign_speakers(none, {});
    EXPECT_EQ(none[0].speaker, "");
}

struct LabelCase {
    std::string name;
    Segments in;
    std::vector<std::string> out;
};

class LabelSpeakers : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelSpeakers, LeastTimeIsTheDoctor) {
    Segments segs = GetParam().in;
    Diarizer::label_speakers(segs);
    EXPECT_EQ(speakers(segs), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelSpeakers,
    ::testing::Values(
        LabelCase{"two_speakers",
                  {Segment{0, 2, "", "S0"}, Segment{2, 10, "", "S1"}, Segment{10, 11, "", "S0"}},
                  {"Läkare", "Patient", "Läkare"}},
        // Speaking time, not the number of segments, decides.
        LabelCase{"time_not_turns",
                  {Segment{0, 2, "", "S0"}, Segment{2, 4, "", "S0"}, Segment{4, 6, "", "S0"}, Segment{6, 9, "", "S1"}},
                  {"Patient", "Patient", "Patient", "Läkare"}},
        LabelCase{"third_speaker_keeps_its_label",
                  {Segment{0, 5, "", "S0"}, Segment{5, 6, "", "S1"}, Segment{6, 8, "", "S2"}, Segment{8, 9, "", ""}},
                  {"S0", "Läkare", "Patient", ""}},
        LabelCase{"one_speaker_unchanged", {Segment{0, 5, "", "S0"}, Segment{5, 6, "", ""}}, {"S0", ""}},
        LabelCase{"equal_time_first_speaker_is_doctor", {Segment{0, 2, "", "S1"}, Segment{2, 4, "", "S0"}},
                  {"Läkare", "Patient"}}),
    [](const auto& info) { return info.param.name; });

TEST(LabelSpeakers, OwnLabels) {
    Segments segs = {Segment{0, 1, "", "A"}, Segment{1, 5, "", "B"}};
    Diarizer::label_speakers(segs, "Doctor", "Patient X");
    EXPECT_EQ(speakers(segs), (std::vector<std::string>{"Doctor", "Patient X"}));
}

class Turns final : public omb::engine::SpeakerTurnSource {
public:
    std::vector<SpeakerTurn> turns(const std::string& path, int n) override {
        last_path = path;
        last_n = n;
        return {{0.004, 1.236, "SPEAKER_00"}};
    }
    std::string last_path;
    int last_n = 0;
};

TEST(Diarize, NotInstalledNamesWhatIsMissing) {
    Diarizer d(nlohmann::json{{"hf_token", "hf_x"}});
    try {
        d.diarize("/tmp/x.wav");
        FAIL() << "no error";
    } catch (const omb::engine::DiarisationUnavailable& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("bibliotek"), std::string::npos) << m;
        EXPECT_NE(m.find("Hugging Face-token"), std::string::npos) << m;
    }
}

TEST(Diarize, TokenRequiredThenLoadedOnceAndRounded) {
    int loads = 0;
    auto turns = std::make_shared<Turns>();
    auto loader = [&](const std::string& token) {
        ++loads;
        EXPECT_EQ(token, "hf_secret");
        return turns;
    };
    Diarizer without_token(nlohmann::json{{"hf_token", "  "}}, loader);
    EXPECT_THROW(without_token.diarize("a.wav"), std::runtime_error);
    EXPECT_EQ(loads, 0);

    Diarizer d(nlohmann::json{{"hf_token", "hf_secret"}}, loader);
    auto t = d.diarize("a.wav");
    d.diarize("b.wav", 3);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(turns->last_path, "b.wav");
    EXPECT_EQ(turns->last_n, 3);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].start, 0.0);
    EXPECT_DOUBLE_EQ(t[0].end, 1.24);
}

}  // namespace
