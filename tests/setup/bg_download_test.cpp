// The background speech-model download: what starts it, who writes its
// record, and when its result becomes the preloaded model.
#include "setup/bg_whisper_download.h"
#include "setup/model_jobs.h"
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using json = nlohmann::ordered_json;
using omb::setup::SpeechModelDownload;

const std::string kLong(100, 'x');

class BgDownload : public omb::test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        seams.engine_ready = [this](double) { return engine; };
        seams.model_for_language = [](const std::string& code) {
            return code == "en" ? std::string("Systran/faster-whisper-small.en")
                   : code == "de" ? std::string("org/german") : std::string();
        };
        seams.is_cached = [this](const std::string& id) { return id == cached; };
        seams.engine_settings = [this] { return settings; };
        // Each load waits until the test releases its model id.
        seams.load = [this](const json& config) {
            std::unique_lock lock(mutex);
            loads.push_back(config);
            const std::string id = config["model"];
            cv.wait(lock, [&] { return released.count(id) > 0; });
            if (failing.count(id)) throw std::runtime_error(failing[id]);
            if (missing_runtime.count(id)) throw omb::engine::RuntimeNotInstalled("no runtime");
            return std::make_shared<omb::engine::Transcriber>(config);
        };
        seams.fetch_files = [this](const std::string& id) {
            std::lock_guard lock(mutex);
            fetched.push_back(id);
        };
        seams.use_as_preload = [this](std::shared_ptr<omb::engine::Transcriber> t) {
            preloaded.push_back(t->config["model"]);
        };
    }
    void release(const std::string& id) {
        std::lock_guard lock(mutex);
        released.insert(id);
        cv.notify_all();
    }
    bool wait_done() {
        return tk.run_until([&] { return record.done; }, 10000);
    }

    omb::tk::Interp tk;
    omb::app::BgWhisperDownload record;
    omb::setup::SpeechDownloadSeams seams;
    bool engine = true;
    std::string cached;
    json settings = {{"model", "KBLab/kb-whisper-small"}, {"language", "sv"}, {"device", "cpu"}};
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> released, missing_runtime;
    std::map<std::string, std::string> failing;
    std::vector<json> loads;
    std::vector<std::string> fetched;
    std::vector<std::string> preloaded;
};

TEST_F(BgDownload, NothingStartsWithoutEngineModelOrWhenCached) {
    struct Case {
        const char* what;
        bool engine;
        std::string lang, cached;
    };
    for (const Case& c : {Case{"no engine", false, "en", ""}, Case{"no model in the pack", true, "xx", ""},
                          Case{"already cached", true, "en", "Systran/faster-whisper-small.en"}}) {
        SCOPED_TRACE(c.what);
        engine = c.engine;
        cached = c.cached;
        SpeechModelDownload d(tk, record, seams);
        d.start(c.lang);
        EXPECT_EQ(d.generation(), 0u);
        EXPECT_FALSE(record.active);
        EXPECT_TRUE(record.status.empty());
    }
    EXPECT_TRUE(loads.empty());
}

TEST_F(BgDownload, ResultBecomesThePreloadOnlyWhileTheSettingsMatch) {
    SpeechModelDownload d(tk, record, seams);
    d.start("en");
    EXPECT_TRUE(record.active);
    EXPECT_EQ(record.lang, "en");
    EXPECT_EQ(record.status, "Downloading faster-whisper-small.en...");
    // The transcriber gets the language's model and language, the rest of the settings kept.
    ASSERT_TRUE(tk.run_until([&] { std::lock_guard l(mutex); return loads.size() == 1; }, 5000));
    EXPECT_EQ(loads[0]["model"], "Systran/faster-whisper-small.en");
    EXPECT_EQ(loads[0]["language"], "en");
    EXPECT_EQ(loads[0]["device"], "cpu");

    // The wizard finished meanwhile: the engine now uses this model.
    settings["model"] = "Systran/faster-whisper-small.en";
    settings["language"] = "en";
    release("Systran/faster-whisper-small.en");
    ASSERT_TRUE(wait_done());
    EXPECT_TRUE(record.success);
    EXPECT_FALSE(record.active);
    EXPECT_EQ(record.status, "faster-whisper-small.en ready");
    EXPECT_EQ(preloaded, (std::vector<std::string>{"Systran/faster-whisper-small.en"}));

    // A model the engine no longer uses is not preloaded.
    record = {};
    settings["language"] = "sv";
    d.start("en");
    release("Systran/faster-whisper-small.en");
    ASSERT_TRUE(wait_done());
    EXPECT_TRUE(record.success);
    EXPECT_EQ(preloaded.size(), 1u);
}

TEST_F(BgDownload, OnlyTheNewestDownloadWritesTheRecord) {
    SpeechModelDownload d(tk, record, seams);
    d.start("en");
    d.start("de");
    EXPECT_EQ(d.generation(), 2u);
    EXPECT_EQ(record.model, "org/german");
    settings["model"] = "Systran/faster-whisper-small.en";
    settings["language"] = "en";
    // The earlier download ends first: neither the record nor the preload changes.
    release("Systran/faster-whisper-small.en");
    omb::test::run_timers_due_within(tk, 500);
    EXPECT_FALSE(record.done);
    EXPECT_EQ(record.status, "Downloading german...");
    EXPECT_TRUE(preloaded.empty());
    {
        std::lock_guard lock(mutex);  // the other worker may still be reading it
        failing["org/german"] = "connection refused " + kLong;
    }
    release("org/german");
    ASSERT_TRUE(wait_done());
    EXPECT_FALSE(record.success);
    EXPECT_EQ(record.status, "Error: " + ("connection refused " + kLong).substr(0, 60));
    EXPECT_EQ(record.error, ("connection refused " + kLong).substr(0, 80));
}

TEST_F(BgDownload, WithoutTheSpeechRuntimeOnlyTheFilesAreFetched) {
    missing_runtime.insert("org/german");
    SpeechModelDownload d(tk, record, seams);
    d.start("de");
    release("org/german");
    ASSERT_TRUE(wait_done());
    EXPECT_TRUE(record.success);
    EXPECT_EQ(fetched, (std::vector<std::string>{"org/german"}));
    EXPECT_TRUE(preloaded.empty());
}

TEST_F(BgDownload, AnotherDownloadOfTheModelIsJoinedNotRepeated) {
    // A recovery dialog (or the Settings card) is already fetching the model.
    std::mutex m;
    std::condition_variable cv;
    bool started = false, let_go = false;
    std::thread other([&] {
        omb::setup::ModelJobs::shared().run("hf:org/german", [&](const omb::setup::ModelJobs::Lines&) {
            std::unique_lock l(m);
            started = true;
            cv.notify_all();
            cv.wait(l, [&] { return let_go; });
            return omb::setup::JobOutcome{true, "", 0};
        });
    });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return started; });
    }
    SpeechModelDownload d(tk, record, seams);
    d.start("de");
    release("org/german");
    omb::test::run_timers_due_within(tk, 300);
    EXPECT_FALSE(record.done) << "the download waits for the running one";
    {
        std::lock_guard l(m);
        let_go = true;
    }
    cv.notify_all();
    other.join();
    ASSERT_TRUE(wait_done());
    EXPECT_TRUE(record.success);
    EXPECT_EQ(record.status, "german ready");
    std::lock_guard l(mutex);
    EXPECT_TRUE(loads.empty()) << "nothing fetched or loaded a second time";
    EXPECT_TRUE(fetched.empty());
}

}  // namespace
