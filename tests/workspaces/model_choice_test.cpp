// The model choice of every page and flow for nothing, one local, one cloud
// and several ticked models, and the weight order of the ticked list.
#include <gtest/gtest.h>

#include "workspaces/model_choice.h"

namespace omb::workspaces {
namespace {

using Names = std::vector<std::string>;

bool cloud(const std::string& n) { return n == "claude-haiku"; }

struct Row {
    PageKind page;
    Flow flow;
    Names ticked;
    std::string default_model;
    Names models;
    std::string pipeline_model;
    bool streamed, several;
};

const Names kNone{}, kLocal{"gemma4:e4b"}, kCloud{"claude-haiku"}, kSeveral{"claude-haiku", "mistral", "x:1b"};

TEST(ModelChoice, EveryFlowAndTickCase) {
    using P = PageKind;
    using F = Flow;
    const std::vector<Row> rows = {
        // Consultation, live.
        {P::consultation, F::live, kNone, "d", {}, "", false, false},
        {P::consultation, F::live, kLocal, "d", {}, "gemma4:e4b", false, false},
        {P::consultation, F::live, kCloud, "d", kCloud, "", true, false},
        {P::consultation, F::live, kSeveral, "d", kSeveral, "", false, true},
        // Consultation, import.
        {P::consultation, F::import, kNone, "d", {"d"}, "", false, false},
        {P::consultation, F::import, kNone, "", {}, "", false, false},
        {P::consultation, F::import, kLocal, "d", kLocal, "", false, false},
        {P::consultation, F::import, kCloud, "d", kCloud, "", false, false},
        {P::consultation, F::import, kSeveral, "d", kSeveral, "", false, true},
        // Consultation, watch folder: every ticked model, each streamed.
        {P::consultation, F::watch_folder, kNone, "d", {"d"}, "", true, false},
        {P::consultation, F::watch_folder, kNone, "", {}, "", true, false},
        {P::consultation, F::watch_folder, kLocal, "d", kLocal, "", true, false},
        {P::consultation, F::watch_folder, kCloud, "d", kCloud, "", true, false},
        {P::consultation, F::watch_folder, kSeveral, "d", kSeveral, "", true, false},
        // Interview: the smallest ticked model, streamed; the default only for watched files.
        {P::interview, F::live, kNone, "d", {}, "", false, false},
        {P::interview, F::live, kLocal, "d", kLocal, "", true, false},
        {P::interview, F::import, kCloud, "d", kCloud, "", true, false},
        {P::interview, F::import, kSeveral, "d", {"claude-haiku"}, "", true, false},
        {P::interview, F::watch_folder, kNone, "d", {"d"}, "", true, false},
        {P::interview, F::watch_folder, kNone, "", {}, "", false, false},
        {P::interview, F::watch_folder, kSeveral, "d", {"claude-haiku"}, "", true, false},
        // Dictation: never a model.
        {P::dictation, F::live, kSeveral, "d", {}, "", false, false},
        {P::dictation, F::import, kLocal, "d", {}, "", false, false},
        {P::dictation, F::watch_folder, kNone, "d", {}, "", false, false},
        // Meetings: the smallest ticked model, streamed only for watched files.
        {P::meetings, F::live, kNone, "d", {}, "", false, false},
        {P::meetings, F::live, kCloud, "d", kCloud, "", false, false},
        {P::meetings, F::import, kSeveral, "d", {"claude-haiku"}, "", false, false},
        {P::meetings, F::watch_folder, kNone, "d", {"d"}, "", true, false},
        {P::meetings, F::watch_folder, kLocal, "d", kLocal, "", true, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const ModelChoice c = choose_models(r.page, r.flow, r.ticked, r.default_model, cloud);
        EXPECT_EQ(c.models, r.models) << "row " << i;
        EXPECT_EQ(c.pipeline_llm_model, r.pipeline_model) << "row " << i;
        EXPECT_EQ(c.streamed, r.streamed) << "row " << i;
        EXPECT_EQ(c.several, r.several) << "row " << i;
    }
}

TEST(ModelChoice, WeightOrderIsStable) {
    EXPECT_EQ(sort_by_model_size({"zeta", "llama3:8b", "alpha", "gemma4:e4b", "claude-haiku", "gemma3:4b", "mistral"}),
              (Names{"claude-haiku", "gemma4:e4b", "gemma3:4b", "mistral", "llama3:8b", "zeta", "alpha"}));
    EXPECT_EQ(sort_by_model_size({"gemma4:e2b", "gemma4:e4b"}), (Names{"gemma4:e4b", "gemma4:e2b"}));
    EXPECT_DOUBLE_EQ(model_size_b("unknown"), 99.0);
}

}  // namespace
}  // namespace omb::workspaces
