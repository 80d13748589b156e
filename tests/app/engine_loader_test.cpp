#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/engine_loader.h"

using namespace omb::app;
using nlohmann::ordered_json;

namespace {

// Each test runs in a process of its own (the loader is process-wide state).

TEST(EngineLoader, WithoutAnEngineTheFlagStaysFalse) {
    EXPECT_FALSE(_ensure_transcribe(0.01)) << "nothing started: the wait runs out";
    start_engine_loader();
    EXPECT_FALSE(_ensure_transcribe(5));
    EXPECT_FALSE(has_transcribe());
    EXPECT_TRUE(TRANSCRIBE_CONFIG().snapshot().empty());
}

TEST(EngineLoader, WaitEndsAtTheTimeoutWhileTheImportRunsAndTheFlagTurnsLater) {
    std::atomic<bool> release{false};
    set_engine_importer([&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ordered_json{{"model", "KBLab/kb-whisper-small"}, {"sample_rate", 16000}};
    });
    TRANSCRIBE_CONFIG().set("language", "de");
    start_engine_loader();
    start_engine_loader();  // once only
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(_ensure_transcribe(0.2));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    release.store(true);
    EXPECT_TRUE(_ensure_transcribe(5));
    EXPECT_TRUE(has_transcribe());
    EXPECT_EQ(TRANSCRIBE_CONFIG().snapshot(),
              (ordered_json{{"language", "de"}, {"model", "KBLab/kb-whisper-small"}, {"sample_rate", 16000}}));
    EXPECT_EQ(TRANSCRIBE_CONFIG().get("sample_rate"), 16000);
}

TEST(EngineLoader, EachAttemptSetsTheFlagToItsOutcome) {
    set_engine_importer([]() -> ordered_json { throw std::runtime_error("missing component"); });
    _bg_import_transcribe();
    EXPECT_FALSE(_ensure_transcribe(0));
    set_engine_importer([] { return ordered_json{{"model", "m"}}; });
    _bg_import_transcribe();  // a rerun after installing components
    EXPECT_TRUE(_ensure_transcribe(0));
    set_engine_importer([] { return ordered_json::array(); });  // not a settings object
    _bg_import_transcribe();
    EXPECT_FALSE(has_transcribe());
    EXPECT_EQ(TRANSCRIBE_CONFIG().get("model"), "m");
}

}  // namespace
