#include "engine/llm/llm_model_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ModelTables, LimitsByNameThenBaseName) {
    struct Row {
        const char* model;
        std::optional<int> ctx, max_words;
    };
    const Row rows[] = {
        {"gemma4:e4b", 128000, 8000},   {"gemma4:e2b", 128000, 2000}, {"phi3:mini", 4096, 1500},
        {"llama3:8b", 8192, 3000},
        {"mistral:latest", 32768, 6000},  // by its base name
        {"llama3:70b", 8192, 3000},       // base name llama3
        {"phi4-mini:latest", 16384, 4000},
        {"gemma4:e9b", std::nullopt, std::nullopt},  // base name gemma4 is not listed
        {"unknown", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(omb::engine::model_ctx(r.model), r.ctx) << r.model;
        EXPECT_EQ(omb::engine::model_max_words(r.model), r.max_words) << r.model;
    }
    EXPECT_EQ(omb::engine::model_base_name("qwen3.5:4b"), "qwen3.5");
    EXPECT_EQ(omb::engine::model_base_name("mistral"), "mistral");
}

TEST(ModelTables, SmallModels) {
    const auto& small = omb::engine::SMALL_MODELS();
    EXPECT_EQ(small.size(), 11u);
    for (const char* m : {"gemma4:e2b", "gemma4:e4b", "phi4-mini", "gemma3n:e2b", "qwen3.5:4b"})
        EXPECT_NE(std::find(small.begin(), small.end(), m), small.end()) << m;
    for (const char* m : {"mistral", "llama3", "gemma4"})
        EXPECT_EQ(std::find(small.begin(), small.end(), m), small.end()) << m;
}
