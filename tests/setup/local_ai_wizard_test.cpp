#include "setup/local_ai_wizard.h"
#include "setup/ollama_cli.h"
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omb::setup::LocalAiWizardSeams;

constexpr const char* kTop = ".omb_local_ai";

// Steps run one after another from a timer while the wizard's own event loop
// runs: each waits for its condition, then acts.
struct Driver {
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    omb::tk::Interp& tk;
    std::vector<Step> steps;
    std::size_t next = 0;
    int ticks = 0;
    void start() { tk.after(20, [this] { tick(); }); }
    void tick() {
        if (next < steps.size() && steps[next].ready()) steps[next++].act();
        if (++ticks > 1000) {  // 20 s: give up and close, so the test fails instead of hanging
            ADD_FAILURE() << "stuck before step " << next;
            if (tk.exists(kTop)) tk.destroy(kTop);
            return;
        }
        if (tk.exists(kTop) || next < steps.size()) tk.after(20, [this] { tick(); });
    }
};

class LocalAiWizard : public omb::test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        fs::create_directories(home / "bin");
        setenv("FAKE_OLLAMA_STATE", (home / "models").c_str(), 1);
        setenv("FAKE_OLLAMA_ARGV_LOG", (home / "argv.log").c_str(), 1);
        setenv("FAKE_OLLAMA_STEP_MS", "30", 1);
        tk.call({"wm", "withdraw", "."});
        seams.tiers = omb::setup::wizard_models("gemma4:e4b", "gemma4:e2b", 2);
        seams.hardware_summary = "16 GB RAM, Test CPU";
        seams.poll_ms = 100;
        seams.find_ollama = [this] { return omb::setup::find_ollama((home / "bin").string()); };
        seams.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        seams.refresh_models = [this] { ++refreshes; };
        seams.pull = [this](const std::string& ollama, const std::string& model,
                            const std::function<void(const std::string&)>& on_line, std::string* error) {
            auto r = omb::setup::ollama_pull(ollama, model, [&](const std::string& l) {
                std::lock_guard lock(mutex);
                lines.push_back(l);
                on_line(l);
            });
            *error = r.error;
            return r.ok;
        };
    }
    void install_runtime() { fs::create_symlink(FAKE_OLLAMA_CLI, home / "bin/ollama"); }
    std::string text(const std::string& w) { return tk.cget(std::string(kTop) + w, "-text"); }
    std::string state(const std::string& w) { return tk.cget(std::string(kTop) + w, "-state"); }
    bool exists() { return tk.exists(kTop); }

    omb::tk::Interp tk;
    LocalAiWizardSeams seams;
    std::vector<std::string> opened;
    std::mutex mutex;
    std::vector<std::string> lines;
    int refreshes = 0;
};

TEST_F(LocalAiWizard, DownloadWaitsForTheRuntimeThenPullsAndStarts) {
    std::vector<std::string> seen;
    Driver d{tk, {
        {[&] { return exists(); },
         [&] {
             EXPECT_EQ(state(".step2.install"), "disabled");
             // Only the available tiers, the default one preselected.
             EXPECT_TRUE(tk.exists(std::string(kTop) + ".step2.tier1"));
             EXPECT_FALSE(tk.exists(std::string(kTop) + ".step2.tier2"));
             EXPECT_EQ(tk.get_var("::omb_local_ai_tier"), "gemma4:e4b");
             EXPECT_NE(text(".step2.recommend").find("(16 GB RAM, Test CPU), we recommend Medium."), std::string::npos);
             tk.call({std::string(kTop) + ".step1.download", "invoke"});
         }},
        {[&] { return true; },
         [&] {
             EXPECT_EQ(opened, std::vector<std::string>{"https://ollama.com/download/linux"});
             EXPECT_EQ(text(".step1.status"), "⏳ Waiting for installation...");
             install_runtime();
         }},
        {[&] { return state(".step2.install") == "normal"; },
         [&] {
             EXPECT_EQ(text(".step1.status"), "✅ Ollama installed!");
             tk.set_var("::omb_local_ai_tier", "gemma4:e2b");
             tk.call({std::string(kTop) + ".step2.install", "invoke"});
             EXPECT_EQ(state(".step2.install"), "disabled");
         }},
        {[&] {
             std::string t = text(".step2.status");
             if (t.rfind("⬇ pulling", 0) == 0) seen.push_back(t);
             return t.rfind("✅", 0) == 0;
         },
         [&] {
             EXPECT_EQ(text(".step2.status"), "✅ gemma4:e2b installed!");
             EXPECT_EQ(state(".done"), "normal");
             EXPECT_EQ(refreshes, 1);
             tk.call({std::string(kTop) + ".done", "invoke"});
         }},
    }};
    d.start();
    auto result = omb::setup::show_local_ai_wizard(tk, seams);
    EXPECT_EQ(result, std::optional<std::string>("gemma4:e2b"));
    EXPECT_EQ(d.next, d.steps.size());
    // Progress reached the window as clean lines.
    for (auto& t : seen) EXPECT_EQ(t.find('\x1b'), std::string::npos);
    EXPECT_EQ(omb::test::read_text(home / "argv.log"), "pull\tgemma4:e2b\n");
}

TEST_F(LocalAiWizard, FailedPullCanBeRetriedAndSkipReturnsNothing) {
    install_runtime();
    setenv("FAKE_OLLAMA_PULL_EXIT", "1", 1);
    Driver d{tk, {
        {[&] { return exists(); },
         [&] {
             EXPECT_EQ(text(".step1.status"), "✅ Ollama already installed!");
             EXPECT_EQ(state(".step1.download"), "disabled");
             tk.call({std::string(kTop) + ".step2.install", "invoke"});
         }},
        {[&] { return text(".step2.status") == "❌ Installation failed"; },
         [&] {
             EXPECT_EQ(state(".step2.install"), "normal");
             EXPECT_EQ(state(".done"), "disabled");
             EXPECT_EQ(refreshes, 0);
             unsetenv("FAKE_OLLAMA_PULL_EXIT");
             tk.call({std::string(kTop) + ".step2.install", "invoke"});
         }},
        {[&] { return text(".step2.status").rfind("✅", 0) == 0; },
         [&] {
             // A pulled model, then skip: still no result.
             tk.call({"event", "generate", std::string(kTop) + ".skip", "<Button-1>"});
         }},
    }};
    d.start();
    auto result = omb::setup::show_local_ai_wizard(tk, seams);
    EXPECT_FALSE(result);
    EXPECT_EQ(d.next, d.steps.size());
    EXPECT_EQ(omb::test::read_text(home / "argv.log"), "pull\tgemma4:e4b\npull\tgemma4:e4b\n");
}

}  // namespace
