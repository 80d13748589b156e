// Removing the words a chunk's overlap repeats.
#include "engine/pipeline/streaming_pipeline.h"

#include <gtest/gtest.h>

namespace omb::engine::test {
namespace {

using omb::engine::Segment;
using engine::StreamingPipeline;

std::vector<Segment> segs(std::initializer_list<const char*> ts) {
    std::vector<Segment> out;
    for (const char* t : ts) out.push_back(Segment{0, 1, t, ""});
    return out;
}

std::vector<std::string> kept(const std::vector<Segment>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.text);
    return out;
}

TEST(OverlapDedup, DropsOnlyLeadingRepeatsOfTheLastThreeSegments) {
    const auto earlier = segs({"helt annan sak", "patienten har ont i magen", "sedan i går kväll",
                               "hon har tagit alvedon"});
    struct Case {
        const char* name;
        std::vector<Segment> fresh;
        std::vector<std::string> expected;
    } cases[] = {
        {"repeat of the last segment dropped", segs({"hon har tagit alvedon", "ingen feber"}), {"ingen feber"}},
        {"case and punctuation-free words compared in lower case",
         segs({"Hon HAR tagit Alvedon", "ingen feber"}), {"ingen feber"}},
        {"repeat of the third-last segment dropped", segs({"patienten har ont i magen", "ny mening här"}),
         {"ny mening här"}},
        {"the fourth-last segment is not compared", segs({"helt annan sak", "ny mening"}),
         {"helt annan sak", "ny mening"}},
        {"after one kept segment repeats stay",
         segs({"ingen feber", "hon har tagit alvedon"}), {"ingen feber", "hon har tagit alvedon"}},
        {"two leading repeats dropped", segs({"sedan i går kväll", "hon har tagit alvedon", "ingen feber"}),
         {"ingen feber"}},
        {"at most three dropped",
         segs({"hon har tagit alvedon", "sedan i går kväll", "hon har tagit alvedon", "sedan i går kväll",
               "ingen feber"}),
         {"sedan i går kväll", "ingen feber"}},
        // Distinct shared words over the segment's own word count: 1 of 4.
        {"a repeated word counts once", segs({"alvedon alvedon alvedon alvedon"}),
         {"alvedon alvedon alvedon alvedon"}},
        {"an empty new segment is no repeat", segs({"", "hon har tagit alvedon"}), {"", "hon har tagit alvedon"}},
        {"nothing new", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kept(StreamingPipeline::deduplicate_overlap(earlier, c.fresh)), c.expected) << c.name;
}

TEST(OverlapDedup, TheShareMustBeAboveSevenTenthsOfOneEarlierSegment) {
    const auto earlier = segs({"ett två tre fyra fem sex sju", "åtta nio"});
    struct Case {
        const char* fresh;
        bool dropped;
    } cases[] = {
        {"ett två tre fyra fem sex sju x y z", false},  // 7 of 10: exactly 0.7
        {"ett två tre fyra fem sex sju x y", true},     // 7 of 9
        // Shared words of two earlier segments are not added up: 5 + 2 of 9.
        {"ett två tre fyra fem åtta nio x y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamingPipeline::deduplicate_overlap(earlier, segs({c.fresh})).empty(), c.dropped) << c.fresh;
}

TEST(OverlapDedup, WordsAreLowerCasedAndSplitAsUnicode) {
    // Upper-case Å and Ö fold to their lower-case forms; a no-break space separates words.
    const auto earlier = segs({"Åtta år, ökad törst"});
    EXPECT_TRUE(StreamingPipeline::deduplicate_overlap(earlier, segs({"ÅTTA ÅR, ÖKAD TÖRST"})).empty());
    EXPECT_TRUE(StreamingPipeline::deduplicate_overlap(earlier, segs({"åtta\u00a0år, ökad\u2003törst"})).empty());
}

TEST(OverlapDedup, NoEarlierSegmentsKeepsEverything) {
    EXPECT_EQ(kept(StreamingPipeline::deduplicate_overlap({}, segs({"a", "a"}))), (std::vector<std::string>{"a", "a"}));
}

}  // namespace
}  // namespace omb::engine::test
