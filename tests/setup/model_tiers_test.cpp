#include "setup/model_tiers.h"
#include "setup/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using omb::setup::ModelTier;

std::string flags(const std::vector<ModelTier>& t) {
    // One letter per tier: D default and available, d default only, a available, - neither.
    std::string s;
    for (auto& x : t) s += x.is_default ? (x.available ? 'D' : 'd') : (x.available ? 'a' : '-');
    return s;
}

TEST(WizardModels, TierAndIdsDecideDefaultAndAvailability) {
    struct Case {
        int hw;
        const char* primary;
        const char* small;
        const char* flags;
        std::size_t preselected;
    };
    const Case cases[] = {
        {1, "gemma4:e4b", "gemma4:e2b", "D--", 0},
        {2, "gemma4:e4b", "gemma4:e2b", "aD-", 1},
        {3, "gemma4:e4b", "gemma4:e2b", "aaD", 2},
        {1, "qwen2.5:3b", "qwen2.5:3b", "D--", 0},
        {2, "qwen2.5:3b", "qwen2.5:3b", "ad-", 0},  // default Medium does not exist: first available
        {3, "qwen2.5:3b", "qwen2.5:3b", "a-D", 2},
    };
    for (auto& c : cases) {
        auto t = omb::setup::wizard_models(c.primary, c.small, c.hw);
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(flags(t), c.flags) << c.hw << " " << c.primary;
        EXPECT_EQ(omb::setup::preselected_tier(t), c.preselected) << c.hw << " " << c.primary;
        EXPECT_EQ(t[0].label + t[1].label + t[2].label, "SmallMediumBig");
    }
}

TEST(WizardModels, IdsAndSizeTexts) {
    auto t = omb::setup::wizard_models("gemma4:e4b", "gemma4:e2b", 3);
    EXPECT_EQ(t[0].model_id, "gemma4:e2b");
    EXPECT_EQ(t[0].size_text, "~1.5 GB");
    EXPECT_EQ(t[1].model_id, "gemma4:e4b");
    EXPECT_EQ(t[1].size_text, "~3 GB");
    EXPECT_EQ(t[2].model_id, "mistral");
    EXPECT_EQ(t[2].size_text, "~4 GB");
    EXPECT_EQ(t[0].time_estimate + t[1].time_estimate + t[2].time_estimate, "~10s~20s~40s");

    auto same = omb::setup::wizard_models("gemma3:4b", "gemma3:4b", 3);
    EXPECT_EQ(same[1].model_id, "");
    EXPECT_EQ(same[1].size_text, "—");

    auto unknown = omb::setup::wizard_models("newmodel:9b", "tiny:1b", 2);
    EXPECT_EQ(unknown[0].size_text, "?");
    EXPECT_EQ(unknown[1].size_text, "?");
    EXPECT_TRUE(unknown[1].available);
}

TEST(ModelPresence, ExactNameOrBareLatest) {
    struct Case {
        std::vector<std::string> listed;
        const char* wanted;
        bool installed;
        bool family;
    };
    const Case cases[] = {
        {{"gemma4:e4b"}, "gemma4:e4b", true, true},
        {{"gemma4:e2b"}, "gemma4:e4b", false, true},  // another size is another model
        {{"mistral:latest"}, "mistral", true, true},
        {{"mistral"}, "mistral:latest", true, true},
        {{"mistral:7b-instruct"}, "mistral", false, true},
        {{"llama3:8b"}, "mistral", false, false},
        {{}, "gemma4:e2b", false, false},
        {{"gemma4:e2b"}, "", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(omb::setup::is_model_installed(c.listed, c.wanted), c.installed) << c.wanted;
        EXPECT_EQ(omb::setup::is_family_installed(c.listed, c.wanted), c.family) << c.wanted;
    }
}

TEST(ModelList, HeaderSkippedFirstFieldTaken) {
    EXPECT_TRUE(omb::setup::parse_model_list("NAME    ID    SIZE    MODIFIED\n").empty());
    EXPECT_TRUE(omb::setup::parse_model_list("").empty());
    auto names = omb::setup::parse_model_list(
        "NAME            ID              SIZE      MODIFIED\n"
        "gemma4:e2b      2bada8a74506    1.5 GB    2 days ago\n\n"
        "  mistral:latest\tf974a74358d6\t4.1 GB\t3 weeks ago\r\n");
    EXPECT_EQ(names, (std::vector<std::string>{"gemma4:e2b", "mistral:latest"}));
}

TEST(ModelId, OnlyPlainNamesReachTheCommandLine) {
    for (const char* ok : {"gemma4:e4b", "mistral", "qwen2.5:7b", "library/llama3:8b-instruct-q4_0", "9b"})
        EXPECT_TRUE(omb::setup::is_valid_model_id(ok)) << ok;
    for (const char* bad : {"", "-rf", "--insecure", ":latest", "a b", "a;b", "a\nb", "../x$y", "ä"})
        EXPECT_FALSE(omb::setup::is_valid_model_id(bad)) << bad;
    EXPECT_TRUE(omb::setup::is_valid_model_id(std::string(128, 'a')));
    EXPECT_FALSE(omb::setup::is_valid_model_id(std::string(129, 'a')));
}

TEST(StatusLine, RunnerChatterHiddenOthersTrimmed) {
    struct Case {
        const char* in;
        const char* shown;  // nullptr: dropped
    };
    const Case cases[] = {
        {"  pulling manifest  ", "pulling manifest"},
        {"Kör: ollama pull x", nullptr},
        {"  Kommando: ollama", nullptr},
        {"returncode: 0", nullptr},
        {"stdout: x", nullptr},
        {"stderr: y", nullptr},
        {"Stoppar gemma", nullptr},
        {"Deleted file kept: a.wav", "Deleted file kept: a.wav"},
        {"Result: stdout: x", "Result: stdout: x"},
    };
    for (auto& c : cases) {
        std::vector<std::string> posted;
        omb::setup::upg_log_msg(c.in, [&](std::string s) { posted.push_back(std::move(s)); });
        if (c.shown) {
            EXPECT_EQ(posted, std::vector<std::string>{c.shown}) << c.in;
        } else {
            EXPECT_TRUE(posted.empty()) << c.in;
        }
    }
}

}  // namespace
