#include "setup/first_run_wizard.h"
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <string>

namespace {

using json = nlohmann::ordered_json;
constexpr const char* kTop = ".omb_first_run";
const std::string kBody = std::string(kTop) + ".body";

// Runs each step once its condition holds while the wizard's loop runs.
struct Driver {
    omb::tk::Interp& tk;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps;
    std::size_t next = 0;
    int ticks = 0;
    void start() { tk.after(20, [this] { tick(); }); }
    void tick() {
        if (next < steps.size() && steps[next].first()) steps[next++].second();
        if (++ticks > 1000) {
            ADD_FAILURE() << "stuck before step " << next;
            for (auto* w : {".omb_local_ai", kTop})
                if (tk.exists(w)) tk.destroy(w);
            return;
        }
        if (next < steps.size()) tk.after(20, [this] { tick(); });
    }
};

class FirstRunWizard : public omb::test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        tk.call({"wm", "withdraw", "."});
        seams.get_setting = [this](std::string_view k) {
            auto it = settings.find(std::string(k));
            return it == settings.end() ? json() : it->second;
        };
        seams.set_setting = [this](std::string_view k, json v) {
            settings[std::string(k)] = v;
            writes.push_back(std::string(k));
        };
        seams.hardware = [] {
            return omb::setup::describe_hardware(16, "x86_64", "Test CPU", std::nullopt);
        };
        seams.find_ollama = [this] { return runtime; };
        seams.local_ai_wizard = [this](omb::tk::Interp&, omb::setup::LocalAiWizardSeams s) {
            ++local_ai_shown;
            EXPECT_EQ(s.hardware_summary, "16 GB RAM, Test CPU");
            EXPECT_EQ(s.tiers.size(), 3u);
            return local_ai_result;
        };
        seams.use_local_model = [this](const std::string& m) { engine_model = m; };
        seams.apply_speech_model = [this](const std::string& code) { speech_language = code; };
        seams.start_speech_download = [this](const std::string& code) { downloads.push_back(code); };
    }
    void invoke(const std::string& path) { tk.call({kBody + path, "invoke"}); }
    bool shows(const std::string& path) { return tk.exists(kBody + path); }

    omb::tk::Interp tk;
    omb::setup::FirstRunSeams seams;
    std::map<std::string, json> settings;
    std::vector<std::string> writes;
    std::optional<std::string> runtime;
    std::optional<std::string> local_ai_result;
    int local_ai_shown = 0;
    std::string engine_model;
    std::string speech_language;
    std::vector<std::string> downloads;
};

TEST_F(FirstRunWizard, LanguageThenCloudSavesTheChoicesInOrder) {
    Driver d{tk, {
        {[&] { return shows(".step"); },
         [&] {
             EXPECT_EQ(tk.cget(kBody + ".buttons.next", "-state"), "disabled");
             // Fits a 1024-pixel screen: at most 780 high, never resizable.
             EXPECT_LE(std::stoi(tk.call({"winfo", "height", kTop})), 780);
             invoke(".list.canvas.inner.lang_en");
             EXPECT_EQ(tk.cget(kBody + ".list.canvas.inner.lang_en", "-relief"), "solid");
             invoke(".buttons.next");
         }},
        {[&] { return shows(".hw") && tk.cget(kBody + ".hw.summary", "-text") != "…"; },
         [&] {
             // Both language keys are saved on leaving step 1, nothing else yet.
             EXPECT_EQ(writes, (std::vector<std::string>{"language", "transcription_language"}));
             EXPECT_EQ(settings["language"], "en");
             EXPECT_EQ(downloads, (std::vector<std::string>{"en"}));
             EXPECT_EQ(tk.cget(kBody + ".hw.summary", "-text"), "16 GB RAM, Test CPU");
             EXPECT_EQ(tk.cget(kBody + ".local.note", "-text"), "✨ Recommended for your computer");
             EXPECT_EQ(tk.cget(kBody + ".cloud.note", "-text"), "");
             EXPECT_EQ(tk.get_var("::omb_first_run_choice"), "local");
             invoke(".cloud.choice");
             EXPECT_EQ(tk.cget(kBody + ".cloud", "-highlightthickness"), "2");
             invoke(".buttons.start");
         }},
    }};
    d.start();
    EXPECT_TRUE(omb::setup::show_first_run_wizard(tk, 1, seams));
    EXPECT_EQ(writes, (std::vector<std::string>{"language", "transcription_language", "ai_consent",
                                                "journal_format", "setup_complete"}));
    EXPECT_EQ(settings["ai_consent"], "cloud");
    EXPECT_EQ(speech_language, "en");
    EXPECT_EQ(settings["setup_complete"], true);
    EXPECT_EQ(local_ai_shown, 0);
}

TEST_F(FirstRunWizard, LocalWithoutRuntimeHandsOverAndSavesThePulledModel) {
    settings["language"] = "sv";
    settings["journal_format"] = "soap";
    local_ai_result = "gemma4:e2b";
    Driver d{tk, {
        {[&] { return shows(".hw"); },
         [&] {
             invoke(".buttons.back");
         }},
        {[&] { return shows(".list"); },
         [&] {
             // Back at step 1 the saved language is already selected.
             EXPECT_EQ(tk.cget(kBody + ".list.canvas.inner.lang_sv", "-relief"), "solid");
             EXPECT_EQ(tk.cget(kBody + ".buttons.next", "-state"), "normal");
             invoke(".buttons.next");
         }},
        {[&] { return shows(".hw"); }, [&] { invoke(".buttons.start"); }},
    }};
    d.start();
    EXPECT_TRUE(omb::setup::show_first_run_wizard(tk, 2, seams));
    EXPECT_EQ(local_ai_shown, 1);
    EXPECT_EQ(settings["ai_consent"], "local");
    EXPECT_EQ(settings["llm_model"], "gemma4:e2b");
    EXPECT_EQ(engine_model, "gemma4:e2b");
    EXPECT_EQ(settings["setup_complete"], true);
    EXPECT_EQ(settings["journal_format"], "soap");
}

TEST_F(FirstRunWizard, SlowHardwareReadKeepsTheWindowResponsive) {
    settings["language"] = "sv";
    seams.hardware = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return omb::setup::describe_hardware(7.9, "x86_64", "Slow CPU", std::nullopt);
    };
    int ticks_at_step2 = 0;
    Driver d{tk, {}};
    d.steps = {
        {[&] { return shows(".hw"); },
         [&] {
             ticks_at_step2 = d.ticks;
             EXPECT_EQ(tk.cget(kBody + ".hw.summary", "-text"), "…");
         }},
        {[&] { return tk.cget(kBody + ".hw.summary", "-text") != "…"; },
         [&] {
             // The event loop kept running while the hardware was read.
             EXPECT_GT(d.ticks - ticks_at_step2, 10);
             EXPECT_EQ(tk.cget(kBody + ".hw.summary", "-text"), "8 GB RAM, Slow CPU");
             EXPECT_EQ(tk.cget(kBody + ".cloud.note", "-text"), "✨ Recommended for your computer");
             EXPECT_EQ(tk.cget(kBody + ".local.note", "-text"), "⚠ Your computer may be too slow for local AI");
             EXPECT_EQ(tk.get_var("::omb_first_run_choice"), "local");
             tk.destroy(kTop);
         }},
    };
    d.start();
    EXPECT_FALSE(omb::setup::show_first_run_wizard(tk, 2, seams));
}

TEST_F(FirstRunWizard, SkippedLocalSetupIsNotComplete) {
    settings["language"] = "de";
    Driver d{tk, {{[&] { return shows(".hw"); }, [&] { invoke(".buttons.start"); }}}};
    d.start();
    EXPECT_TRUE(omb::setup::show_first_run_wizard(tk, 2, seams));
    EXPECT_EQ(local_ai_shown, 1);
    EXPECT_EQ(settings.count("setup_complete"), 0u);
    EXPECT_EQ(settings.count("llm_model"), 0u);
}

TEST_F(FirstRunWizard, ClosingAtStepTwoKeepsOnlyTheLanguage) {
    Driver d{tk, {
        {[&] { return shows(".list"); },
         [&] {
             // The wheel over any part of the wizard scrolls the list (made
             // shorter than its buttons, as on a small screen).
             tk.call({"wm", "minsize", kTop, 580, 400});
             tk.call({"wm", "maxsize", kTop, 580, 400});
             tk.call({"wm", "geometry", kTop, "580x400"});
             tk.call({"update"});
             auto before = tk.call({kBody + ".list.canvas", "yview"});
             tk.call({"event", "generate", kBody + ".title", "<Button-5>"});
             EXPECT_NE(tk.call({kBody + ".list.canvas", "yview"}), before);
             invoke(".list.canvas.inner.lang_fi");
             invoke(".buttons.next");
         }},
        {[&] { return shows(".hw"); }, [&] { tk.destroy(kTop); }},
    }};
    d.start();
    EXPECT_FALSE(omb::setup::show_first_run_wizard(tk, 1, seams));
    EXPECT_EQ(writes, (std::vector<std::string>{"language", "transcription_language"}));
    EXPECT_EQ(settings["transcription_language"], "fi");
    EXPECT_EQ(speech_language, "");
}

}  // namespace
