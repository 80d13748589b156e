// A pipeline built from the engine's own recogniser and structurer.
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline_adapters.h"
#include "engine/pipeline_engine_parts.h"
#include "pipeline_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace omb::test {
namespace {

using engine::StreamingPipeline;

nlohmann::ordered_json config_with(nlohmann::ordered_json changes) {
    nlohmann::ordered_json c = engine::DEFAULT_CONFIG();
    c.update(changes);
    return c;
}

TEST(EngineParts, EachPartIsTheEnginesOwnWithItsSettings) {
    const auto c = config_with({{"llm_enabled", false}});
    const auto parts = engine::engine_pipeline_parts(c);
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::TranscriberChunkRecognizer>(parts.transcriber));
    ASSERT_TRUE(std::dynamic_pointer_cast<engine::RuleBasedNoteStructurer>(parts.structurer));

    StreamingPipeline p(c);
    engine::Transcriber* t = engine::pipeline_transcriber(p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->config["model"], c["model"]);

    Rig rig;
    StreamingPipeline fake(c, rig.parts());
    EXPECT_EQ(engine::pipeline_transcriber(fake), nullptr);
}

}  // namespace
}  // namespace omb::test
