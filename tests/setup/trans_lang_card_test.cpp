// The transcription-language card on the Settings page of the real window,
// on a private X server and home with a temporary hub cache; downloads are a
// stand-in that fills the cache (or fails), the yes/no box a stand-in too.
#include "setup/settings_page.h"
#include "setup/trans_lang_card.h"

#include "lang/omb_lang.h"
#include "workspace_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omb::setup::SettingsPage;

class TransLangCardTest : public omb::workspaces::testing::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (HasFatalFailure()) return;
        cache = home / "hub";
        fs::create_directories(cache);
        ::setenv("HF_HUB_CACHE", cache.c_str(), 1);
        omb::lang::load_module(OMB_LANG_DIR);
        omb::app::HAS_LANG = true;
    }
    void TearDown() override {
        if (app) tk().run_until([&] { return !downloading; }, 10000);
        WorkspaceTest::TearDown();
        omb::app::HAS_LANG = false;
        ::unsetenv("HF_HUB_CACHE");
    }

    // A model folder as the hub client leaves it; `complete`: with its weights.
    fs::path put_model(const std::string& id, bool complete = true) {
        std::string name = "models--" + id;
        name.replace(name.find('/'), 1, "--");
        const fs::path snap = cache / name / "snapshots" / "0123456789abcdef0123456789abcdef01234567";
        fs::create_directories(snap);
        fs::create_directories(cache / name / "refs");
        std::ofstream(cache / name / "refs" / "main") << "0123456789abcdef0123456789abcdef01234567";
        std::ofstream(snap / "config.json") << "{}";
        std::ofstream(snap / "tokenizer.json") << "{}";
        if (complete) std::ofstream(snap / "model.bin") << "weights";
        return cache / name;
    }

    void open(const std::string& settings_json) {
        start(settings_json, true);
        omb::setup::SettingsServices services;
        services.ensure_server = [](const std::string&) { return std::string(); };
        services.find_ollama = [] { return std::optional<std::string>(); };
        services.show_info = [](const std::string&, const std::string&) {};
        auto page = std::make_unique<SettingsPage>(*app, services);
        SettingsPage* p = page.get();
        omb::setup::TransLangCardSeams seams;
        seams.download = [this](const fs::path&, const std::string& repo) {
            downloads.push_back(repo);
            if (!fail_with.empty()) throw std::runtime_error(fail_with);
            put_model(repo);
        };
        seams.confirm = [this](const std::string& title, const std::string& message) {
            questions.push_back(title + "|" + message);
            return answer_yes;
        };
        p->build_transcription_language_card = [this, seams](const std::string& slot) {
            view = omb::setup::build_trans_lang_card(*app, slot, seams);
        };
        app->set_page(5, std::move(page));
        p->build(app->window().page_frame(5));
        show_page(5);
    }

    std::vector<std::string> words(const std::string& list) {
        std::vector<std::string> out;
        const int n = std::stoi(tk().call({"llength", list}));
        for (int i = 0; i < n; ++i) out.push_back(tk().call({"lindex", list, i}));
        return out;
    }
    std::vector<std::string> names() { return words(tk().call({view.combo, "cget", "-values"})); }
    bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    // Each listed model's short name -> its Uninstall button.
    std::map<std::string, std::string> listed() {
        std::map<std::string, std::string> out;
        std::vector<std::string> todo{view.installed_list};
        while (!todo.empty()) {
            const std::string w = todo.back();
            todo.pop_back();
            std::string label, button;
            for (const std::string& c : words(tk().call({"winfo", "children", w}))) {
                const std::string cls = tk().call({"winfo", "class", c});
                if (cls == "Button") button = c;
                else if (cls == "Label" && label.empty()) label = tk().cget(c, "-text");
                else todo.push_back(c);
            }
            if (!button.empty()) out[label.substr(2)] = button;
        }
        return out;
    }
    void choose(const std::string& name) {
        const auto v = names();
        const auto it = std::find(v.begin(), v.end(), name);
        ASSERT_NE(it, v.end()) << name;
        tk().call({view.combo, "current", static_cast<int>(it - v.begin())});
        tk().call({"event", "generate", view.combo, "<<ComboboxSelected>>"});
        tk().update();
    }
    std::string saved_lang() {
        const auto s = saved_settings();
        return s.contains("transcription_language") ? s["transcription_language"].get<std::string>() : "";
    }
    std::string engine_model() {
        const auto m = omb::app::TRANSCRIBE_CONFIG().get("model", "");
        return m.is_string() ? m.get<std::string>() : "";
    }
    void click_download() {
        downloading = true;
        const std::size_t before = downloads.size();
        tk().call({view.download_btn, "invoke"});
        ASSERT_TRUE(tk().run_until([&] {
            return downloads.size() > before && tk().cget(view.combo, "-state") == "readonly";
        }, 10000));
        tk().update();
        downloading = false;
    }

    fs::path cache;
    omb::setup::TransLangCardView view;
    std::vector<std::string> downloads, questions;
    std::string fail_with;
    bool answer_yes = true;
    bool downloading = false;
};

TEST_F(TransLangCardTest, MarksInstalledListAndWarningFollowTheCache) {
    put_model("KBLab/kb-whisper-small");
    put_model("Systran/faster-whisper-small.en", false);  // an interrupted download
    put_model("someone/whisper-unlisted");                // no pack names it
    open(R"({"transcription_language": "sv"})");
    const auto v = names();
    EXPECT_TRUE(has(v, "Svenska (installed)"));
    EXPECT_TRUE(has(v, "English"));  // not complete: not installed
    EXPECT_FALSE(has(v, "English (installed)"));
    EXPECT_EQ(tk().call({view.combo, "get"}), "Svenska (installed)");
    EXPECT_EQ(mapped(view.installed_lbl), "1");
    EXPECT_EQ(mapped(view.download_btn), "0");
    EXPECT_EQ(tk().get_var(view.warning_var), "");
    // The interrupted one can be resumed or removed; the unlisted one is not shown.
    const auto l = listed();
    EXPECT_TRUE(l.count("kb-whisper-small"));
    EXPECT_TRUE(l.count("faster-whisper-small.en"));
    EXPECT_FALSE(l.count("whisper-unlisted"));
    choose("English");
    EXPECT_EQ(mapped(view.download_btn), "1");
    EXPECT_EQ(mapped(view.installed_lbl), "0");
    EXPECT_EQ(saved_lang(), "sv");  // not switched before its model is there
}

TEST_F(TransLangCardTest, OnlyAnUnlistedModelCachedWarns) {
    put_model("someone/whisper-unlisted");
    open(R"({"transcription_language": "sv"})");
    EXPECT_EQ(tk().get_var(view.warning_var),
              "Warning: no transcription language installed — the app cannot transcribe.");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(mapped(view.download_btn), "1");
}

TEST_F(TransLangCardTest, ALanguageSwitchesOnlyAfterItsDownloadSucceeds) {
    put_model("KBLab/kb-whisper-small");
    open(R"({"transcription_language": "sv"})");
    choose("English");
    fail_with = "connection refused";
    click_download();
    EXPECT_EQ(tk().get_var(view.status_var), "Error: connection refused");
    EXPECT_EQ(saved_lang(), "sv");
    EXPECT_NE(engine_model(), "Systran/faster-whisper-small.en");
    EXPECT_FALSE(has(names(), "English (installed)"));

    fail_with.clear();
    click_download();
    EXPECT_EQ(downloads, (std::vector<std::string>{"Systran/faster-whisper-small.en",
                                                   "Systran/faster-whisper-small.en"}));
    EXPECT_EQ(tk().get_var(view.status_var), "Ready — faster-whisper-small.en installed");
    EXPECT_EQ(saved_lang(), "en");
    EXPECT_EQ(engine_model(), "Systran/faster-whisper-small.en");
    EXPECT_TRUE(has(names(), "English (installed)"));
    EXPECT_EQ(tk().call({view.combo, "get"}), "English (installed)");
    EXPECT_EQ(mapped(view.installed_lbl), "1");
    EXPECT_TRUE(listed().count("faster-whisper-small.en"));
}

TEST_F(TransLangCardTest, UninstallAsksAndRemovesOnlyThatFolder) {
    const fs::path sv = put_model("KBLab/kb-whisper-small");
    const fs::path en = put_model("Systran/faster-whisper-small.en");
    // A link inside the folder is removed, never what it points to.
    const fs::path outside = home / "keep.bin";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, sv / "snapshots" / "0123456789abcdef0123456789abcdef01234567" / "linked.bin");
    open(R"({"transcription_language": "sv"})");

    answer_yes = false;
    tk().call({listed().at("kb-whisper-small"), "invoke"});
    tk().update();
    ASSERT_EQ(questions.size(), 1u);
    // The English pack's text, or the fallback with its second line.
    EXPECT_EQ(questions[0].rfind("Uninstall model|Uninstall KBLab/kb-whisper-small?", 0), 0u) << questions[0];
    EXPECT_TRUE(fs::exists(sv));

    answer_yes = true;
    tk().call({listed().at("kb-whisper-small"), "invoke"});
    tk().update();
    EXPECT_FALSE(fs::exists(sv));
    EXPECT_TRUE(fs::exists(en));
    EXPECT_TRUE(fs::exists(outside));
    const auto l = listed();
    EXPECT_FALSE(l.count("kb-whisper-small"));
    EXPECT_TRUE(l.count("faster-whisper-small.en"));
    EXPECT_TRUE(has(names(), "Svenska"));
    EXPECT_EQ(mapped(view.download_btn), "1");

    // A folder that is gone by the time of the click: the failure shows.
    fs::remove_all(en);
    tk().call({listed().at("faster-whisper-small.en"), "invoke"});
    tk().update();
    EXPECT_EQ(tk().get_var(view.status_var).rfind("Fel: ", 0), 0u) << tk().get_var(view.status_var);
}

}  // namespace
