// The transcription-language controls of the four pages, the switch and the
// shared preloaded speech model, with the real language packs and a model
// cache in the test's home.
#include <cstdlib>
#include <thread>

#include "app/transcription_language.h"
#include "engine/omb_transcribe_config.h"
#include "lang/omb_lang.h"
#include "speech_fakes.h"
#include "workspace_fixture.h"

namespace omb::workspaces::testing {
namespace {

const std::string kSv = "KBLab/kb-whisper-small", kEn = "Systran/faster-whisper-small.en",
                  kDe = "primeline/whisper-large-v3-turbo-german";
const char* kPrefixes[] = {"trans", "journ", "dict", "meet"};

class LanguageTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        lang::load_module(OMB_LANG_DIR);
        app::HAS_LANG = true;
        ::unsetenv("HF_HUB_CACHE");
        ::setenv("HF_HOME", (home / "hf").c_str(), 1);
        app::engine_hooks().set_language = [this](std::string_view c) { engine_langs.emplace_back(c); };
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        app::HAS_LANG = false;
        ::unsetenv("HF_HOME");
        app::TRANSCRIBE_CONFIG().clear();
    }
    void begin(const std::vector<std::string>& installed, const std::string& settings = "{}") {
        install_models(home / "hf" / "hub", installed);
        start(settings);
        app::engine_hooks().set_language = [this](std::string_view c) { engine_langs.emplace_back(c); };
        app::TRANSCRIBE_CONFIG().update(engine::DEFAULT_CONFIG());
    }
    app::TranscriptionLangState& langs() { return app::lang_state(*app); }
    std::vector<std::string> header_texts(const std::string& header) {
        std::vector<std::string> out;
        const std::string kids = tk().call({"winfo", "children", header});
        for (int i = 0, n = std::stoi(tk().call({"llength", kids})); i < n; ++i) {
            const std::string w = tk().call({"lindex", kids, i});
            std::string t;
            if (tk().try_call({w, "cget", "-text"}, &t)) out.push_back(t);
        }
        return out;
    }
    std::vector<std::string> engine_langs;
};

TEST_F(LanguageTest, OfferedLanguagesAreTheInstalledOnesByNameElseTheSavedOne) {
    struct Case {
        std::vector<std::string> installed;
        std::string settings;
        ui::Choices offered;
        std::string shown;  // what every page's dropdown shows at start
    } cases[] = {
        {{kSv, kDe, kEn, "org/whisper-nobody-names"}, "{}", {{"en", "English"}, {"de", "German"}, {"sv", "Swedish"}},
         "Swedish"},
        {{}, R"({"transcription_language": "no"})", {{"no", "Norwegian"}}, "Norwegian"},
        {{"org/bert-de"}, R"({"transcription_language": "xx"})", {{"xx", "xx"}}, "English"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home / "hf");
        begin(c.installed, c.settings);
        EXPECT_EQ(app::_get_supported_lang_choices(*app), c.offered) << c.settings;
        ASSERT_EQ(langs().dropdowns.size(), 4u);
        for (const char* p : kPrefixes) {
            const app::LangDropdown& d = langs().dropdowns.at(p);
            EXPECT_EQ(*d.dropdown->_dd_choices, c.offered) << p;
            EXPECT_EQ(tk().get_var(d.var), c.shown) << p;
        }
        app.reset();
    }
}

TEST_F(LanguageTest, ARefreshPutsNewlyInstalledLanguagesIntoEveryList) {
    begin({kSv});
    const auto list = langs().dropdowns.at("meet").dropdown->_dd_choices;
    EXPECT_EQ(*list, (ui::Choices{{"sv", "Swedish"}}));
    install_models(home / "hf" / "hub", {kDe});
    app::_refresh_tab_lang_dropdowns(*app);
    for (const char* p : kPrefixes)
        EXPECT_EQ(*langs().dropdowns.at(p).dropdown->_dd_choices, (ui::Choices{{"de", "German"}, {"sv", "Swedish"}})) << p;
    EXPECT_EQ(list, langs().dropdowns.at("meet").dropdown->_dd_choices) << "replaced in place";
}

TEST_F(LanguageTest, ControlsSitInEachPagesFirstCardWithTheGearToSettings) {
    begin({kSv});
    for (int i = 0; i < 4; ++i) {
        WorkspacePage& p = page(i);
        const std::string header = p.upper_card ? p.upper_card->header : p.lower_card.header;
        const auto texts = header_texts(header);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "add language:"), texts.end()) << p.spec.prefix;
        EXPECT_EQ(tk().call({"winfo", "parent", langs().dropdowns.at(p.spec.prefix).dropdown->path()}), header);
    }
    // The gear opens the Settings page.
    const auto kids = tk().call({"winfo", "children", page(1).upper_card->header});
    std::string gear;
    for (int i = 0, n = std::stoi(tk().call({"llength", kids})); i < n; ++i) {
        const std::string w = tk().call({"lindex", kids, i});
        std::string t;
        if (tk().try_call({w, "cget", "-text"}, &t) && t == "⚙") gear = w;
    }
    ASSERT_FALSE(gear.empty());
    show_page(1);
    click(gear);
    EXPECT_EQ(app->window().current_page(), 5);
}

TEST_F(LanguageTest, WithEveryLanguageInstalledThereAreNoControls) {
    std::vector<std::string> all;
    for (const auto& l : lang::get_available_languages()) all.push_back((*lang::LANGUAGES().at(l.code))["whisper_model"]);
    install_models(home / "hf" / "hub", all);
    EXPECT_TRUE(app::_all_languages_installed());
    begin({});
    EXPECT_TRUE(langs().dropdowns.empty());
    for (int i = 0; i < 4; ++i) {
        WorkspacePage& p = page(i);
        const auto texts = header_texts(p.upper_card ? p.upper_card->header : p.lower_card.header);
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "add language:"), texts.end());
    }
    // One language short: controls again.
    std::filesystem::remove_all(home / "hf" / "hub" / "models--primeline--whisper-large-v3-turbo-german");
    EXPECT_FALSE(app::_all_languages_installed());
    EXPECT_FALSE(app::_all_languages_installed({}));
}

TEST_F(LanguageTest, ChoosingALanguageSwitchesSettingPagesEngineSettingsAndEngine) {
    begin({kSv, kEn});
    show_page(1);
    // Through the Interview page's dropdown.
    const auto& dd = langs().dropdowns.at("journ").dropdown;
    click(tk().call({"lindex", tk().call({"winfo", "children", dd->path()}), 0}));
    ASSERT_TRUE(tk().run_until([&] { return dd->overlay_open(); }, 2000));
    const std::string inner = tk().call({"lindex", tk().call({"winfo", "children", dd->overlay_path()}), 0});
    std::string english;
    const std::string kids = tk().call({"winfo", "children", inner});
    for (int i = 0, n = std::stoi(tk().call({"llength", kids})); i < n; ++i) {
        const std::string w = tk().call({"lindex", kids, i});
        if (tk().cget(w, "-text") == "English") english = w;
    }
    ASSERT_FALSE(english.empty());
    click(english);
    EXPECT_EQ(saved_settings()["transcription_language"], "en");
    for (const char* p : kPrefixes) EXPECT_EQ(tk().get_var(langs().dropdowns.at(p).var), "English") << p;
    EXPECT_EQ(app::TRANSCRIBE_CONFIG().get("model"), kEn);
    EXPECT_EQ(app::TRANSCRIBE_CONFIG().get("language"), "en");
    EXPECT_EQ(engine_langs, std::vector<std::string>{"en"});

    // A language whose pack names no model keeps the model; the Settings box follows.
    std::vector<std::string> selected;
    langs().settings_select = [&](const std::string& c) {
        selected.push_back(c);
        throw std::runtime_error("its list lacks the code");
    };
    app::_switch_transcription_lang(*app, "xx");
    EXPECT_EQ(app::TRANSCRIBE_CONFIG().get("model"), kEn);
    EXPECT_EQ(app::TRANSCRIBE_CONFIG().get("language"), "xx");
    EXPECT_EQ(tk().get_var(langs().dropdowns.at("dict").var), "xx");
    EXPECT_EQ(selected, std::vector<std::string>{"xx"});
}

TEST_F(LanguageTest, AWorkerCopyingTheSettingsNeverSeesHalfASwitch) {
    begin({kSv, kEn});
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, seen{0};
    std::thread reader([&] {
        while (!stop) {
            const auto c = app::TRANSCRIBE_CONFIG().snapshot();
            const bool sv = c["language"] == "sv" && c["model"] == kSv, en = c["language"] == "en" && c["model"] == kEn;
            if (!sv && !en) ++mixed;
            ++seen;
        }
    });
    for (int i = 0; i < 200; ++i) app::_switch_transcription_lang(*app, i % 2 ? "sv" : "en");
    stop = true;
    reader.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(mixed, 0);
}

TEST_F(LanguageTest, ASwitchDuringAPreloadDiscardsItAndANewPreloadFollows) {
    FakeLoader loader;
    loader.hold(kSv);
    begin({kSv, kEn});
    auto preload = langs().preload;
    // Nothing is copied before start-up has applied the saved language.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(loader.loads().empty());
    preload->settings_ready();
    ASSERT_TRUE(loader.wait_for_load(kSv));
    app::_switch_transcription_lang(*app, "en");
    EXPECT_FALSE(preload->ready());
    ASSERT_TRUE(tk().run_until([&] { return preload->ready(); }, 10000));
    EXPECT_EQ(preload->transcriber()->model()->id, kEn);
    EXPECT_EQ(preload->transcriber()->config["language"], "en");
    // The old load ends after the switch: thrown away.
    loader.release(kSv);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(preload->transcriber()->model()->id, kEn);
    EXPECT_EQ(loader.loads(), (std::vector<std::string>{kSv, kEn}));
}

}  // namespace
}  // namespace omb::workspaces::testing
