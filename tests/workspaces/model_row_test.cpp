// The model checkbox row against a fake local runtime: built in weight order
// with the stored ticks, a click saved to `llm_selected` and handed to the
// recordings, the cloud entry only with the cloud choice, and an article streamed
// by the ticked local model through the engine's own routing.
#include <cstdlib>

#include "fake_page_engine.h"
#include "tests/fakes/ollama/fake_ollama.h"
#include "workspace_fixture.h"
#include "workspaces/engine_page_engine.h"

namespace omb::workspaces::testing {
namespace {

using fakes::FakeOllama;

class ModelRowTest : public WorkspaceTest {
protected:
    void begin(const std::string& settings) {
        ::setenv("OLLAMA_HOST", ollama.url().c_str(), 1);
        page_engine = std::make_shared<PageEngine>();
        start(settings);
        app::TRANSCRIBE_CONFIG().set("llm_url", ollama.url());
        // The engine's own routing and listing; the test's pipeline and clock.
        *page_engine = *make_engine_page_engine(*app);
        page_engine->make_pipeline = fake.engine->make_pipeline;
        page_engine->now = fake.engine->now;
        show_page(0);
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i)
            if (app && app->page(i)) page(i).wait_for_workers(20);
        WorkspaceTest::TearDown();
        ::unsetenv("OLLAMA_HOST");
    }
    std::vector<std::string> row() {
        std::vector<std::string> out;
        for (const std::string& cb : trans().llm_checkbuttons_)
            out.push_back(tk().call({cb, "cget", "-text"}) + (tk().get_var(tk().call({cb, "cget", "-variable"})) == "1" ? "*" : ""));
        return out;
    }
    bool refreshed(std::size_t n) {
        trans()._upg_refresh_journal_models();
        return tk().run_until([&] { return trans().llm_checkbuttons_.size() == n; }, 5000);
    }
    FakeOllama ollama;
    FakeEngine fake;
};

TEST_F(ModelRowTest, BuiltInWeightOrderTickedSavedAndHandedOn) {
    ollama.set_models({"gemma4:e2b", "mistral", "gemma4:e4b"});
    begin(R"({"llm_selected": ["mistral"], "ai_consent": "cloud"})");
    ASSERT_TRUE(refreshed(4));
    EXPECT_EQ(row(), (std::vector<std::string>{"\U0001F7E3 claude-haiku", "gemma4:e4b", "mistral*", "gemma4:e2b"}));
    // Left of the recording limit on the status row.
    EXPECT_EQ(tk().call({"winfo", "parent", trans()._trans_llm_frame}), trans().status_row);
    EXPECT_EQ(page_engine->ticked->get(), std::vector<std::string>{"mistral"});
    click(trans().llm_checkbuttons_[1]);
    EXPECT_EQ(saved_settings()["llm_selected"], (nlohmann::ordered_json{"gemma4:e4b", "mistral"}));
    EXPECT_EQ(page_engine->ticked->get(), (std::vector<std::string>{"gemma4:e4b", "mistral"}));
    // A rebuild keeps the row's ticks; a model no longer listed loses its tick.
    ollama.set_models({"gemma4:e4b"});
    ASSERT_TRUE(refreshed(2));
    EXPECT_EQ(row(), (std::vector<std::string>{"\U0001F7E3 claude-haiku", "gemma4:e4b*"}));
}

TEST_F(ModelRowTest, NoLocalModelNoRowUnlessTheCloudIsChosen) {
    ollama.set_models({});
    begin("{}");
    trans()._upg_refresh_journal_models();
    tk().run_until([] { return false; }, 700);
    EXPECT_TRUE(trans().llm_checkbuttons_.empty());
    app->_set_setting("ai_consent", "cloud");
    ASSERT_TRUE(refreshed(1));
    EXPECT_EQ(row(), std::vector<std::string>{"\U0001F7E3 claude-haiku"});
    click(trans().llm_checkbuttons_[0]);
    // Back to the local choice: the cloud entry goes, its stored tick unused.
    app->_set_setting("ai_consent", "local");
    ASSERT_TRUE(refreshed(0));
    EXPECT_TRUE(page_engine->ticked->get().empty());
    ollama.set_models({"mistral"});
    ASSERT_TRUE(refreshed(1));
    EXPECT_EQ(row(), std::vector<std::string>{"mistral"});
}

TEST_F(ModelRowTest, TheTickedLocalModelStreamsTheInterviewArticle) {
    ollama.set_models({"gemma4:e4b"});
    ollama.push_script(FakeOllama::answer({"Ingress. ", "Brödtext om besöket."}, true));
    PipelineScript s;
    s.segments = said({"Vi pratade om besöket"});
    fake.scripts = {s};
    begin(R"({"llm_selected": ["gemma4:e4b"]})");
    ASSERT_TRUE(refreshed(1));
    show_page(1);
    WorkspacePage& journ = page(1);
    click(journ.rec_btn->path());
    ASSERT_TRUE(tk().run_until([&] { return journ.status().rfind("Recording...", 0) == 0 && fake.pipelines() == 1 &&
                                            fake.pipeline(0)->stream_open; }, 5000));
    click(journ.stop_btn->path());
    ASSERT_TRUE(tk().run_until([&] { return journ.status() == "Interview article done"; }, 10000)) << journ.status();
    EXPECT_EQ(box(journ.text), "Ingress. Brödtext om besöket.");
    ASSERT_EQ(ollama.requests_to("/api/chat").size(), 1u);
    EXPECT_EQ(ollama.requests_to("/api/chat")[0].json()["model"], "gemma4:e4b");
    EXPECT_EQ(ollama.requests_to("/api/chat")[0].json()["stream"], true);
}

}  // namespace
}  // namespace omb::workspaces::testing
