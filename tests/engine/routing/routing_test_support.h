// Fakes and sources shared by the routing tests.
#pragma once

#include "engine/llm/summary_routing.h"
#include "tests/fakes/ollama/fake_ollama.h"
#include "tests/fakes/service/fake_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace omb::engine::test {

inline NotePromptView routing_view() {
    NotePromptView v;
    v.lang = "sv";
    v.system_prompt_small = "SYS-SMALL";
    v.system_prompt_large = "SYS-LARGE";
    v.claude_prompt = "SYS-CLOUD";
    return v;
}

class RoutingFixture : public ::testing::Test {
protected:
    fakes::FakeOllama ollama;
    fakes::FakeService service;
    std::string app_lang = "sv";
    std::string consent = "cloud";
    std::mutex usage_mutex;
    std::vector<nlohmann::ordered_json> usages;

    void SetUp() override {
        // The writers reach the runtime at its fixed address, which the
        // environment may move.
        ::setenv("OLLAMA_HOST", ollama.url().c_str(), 1);
        ::unsetenv("OMBRIX_SERVICE_URL");
        ::unsetenv("OMBRIX_SERVICE_KEY");
    }
    void TearDown() override { ::unsetenv("OLLAMA_HOST"); }

    CloudOptions cloud() {
        CloudOptions o;
        o.ai_consent = consent;
        o.service_url = service.url();
        o.service_key = std::string("test-key-123");
        o.app_version = "1.0.97";
        return o;
    }

    SummaryRouting routing() {
        RoutingSources s;
        std::string url = ollama.url();
        s.engine_settings = [url] {
            return nlohmann::json{{"llm_url", url}, {"llm_model", "gemma4:e4b"}, {"llm_timeout", 30}};
        };
        s.app_lang = [this] { return app_lang; };
        s.cloud_options = [this] { return cloud(); };
        s.hand_usage = [this](const nlohmann::ordered_json& u) {
            std::lock_guard<std::mutex> l(usage_mutex);
            usages.push_back(u);
        };
        NotePromptView v = routing_view();
        s.prompts = [v] { return v; };
        return SummaryRouting(std::move(s));
    }
};

}  // namespace omb::engine::test
