// The Consultation's result list of several models, its header clicks, the
// per-second status, the sick-leave row with Webcert and the referral panel.
#include "workspace_fixture.h"

#include <cstdlib>
#include <sstream>

namespace omb::workspaces::testing {
namespace {

using Note = engine::Note;

class ResultsTest : public WorkspaceTest {
protected:
    void SetUp() override {
        start();
        show_page(0);
    }
    // Three models, the second failing; the third's note has panels' texts.
    void three_results() {
        trans()._trans_multi_results = {
            {"small", Note::parse(R"({"Aktuellt": "Hosta"})"), "Aktuellt\nHosta", 3.25},
            {"medium", std::nullopt, "(\u274C timeout)", 0},
            {"large", Note::parse(R"({"Aktuellt": "Hosta", "Funktionsnedsättning": "f", "Remisstext": "Till ÖNH",
                                     "_actions": ["a", "b"]})"), "Aktuellt\nHosta 3 d", 9.0},
        };
        trans()._trans_active_model_idx = 0;
        trans()._trans_raw_text = "the transcript";
    }
    // Clicks the middle of header line `i`.
    void click_header(std::size_t i) {
        const std::string t = trans().text;
        const std::string first = tk().call({"lindex", tk().call({t, "tag", "ranges", "hdr_" + std::to_string(i)}), 0});
        tk().call({t, "see", first});
        tk().update();
        const std::string bbox = tk().call({t, "bbox", first + " +20c"});
        const int x = std::stoi(tk().call({"lindex", bbox, 0})), y = std::stoi(tk().call({"lindex", bbox, 1}));
        // The text's "current" mark follows the pointer; tag bindings read it.
        tk().call({"event", "generate", t, "<Motion>", "-x", x + 2, "-y", y + 2});
        click(t, x + 2, y + 2);
    }
    std::string line(int n) { return tk().call({trans().text, "get", std::to_string(n) + ".0", std::to_string(n) + ".end"}); }
    std::string under_note() {
        std::string order;
        const std::string slaves = tk().call({"pack", "slaves", trans().lower_card.body});
        for (int i = 0, n = std::stoi(tk().call({"llength", slaves})); i < n; ++i) {
            const std::string w = tk().call({"lindex", slaves, i});
            order += w == trans().text_frame ? "note" : w == trans().trans_dfa_frame ? "+dfa" : w == trans().trans_remiss_frame ? "+remiss" : "?";
        }
        return order;
    }
};

TEST_F(ResultsTest, ThreeResultsTheSecondFailing) {
    three_results();
    trans()._trans_show_multi_results(true);
    tk().update();
    EXPECT_EQ(line(1).substr(0, 4), "\u25B6 ");
    EXPECT_NE(line(1).find("Result 1  (3.2s)"), std::string::npos) << line(1);
    EXPECT_NE(box(trans().text).find("Result 2  (0.0s)"), std::string::npos);
    EXPECT_NE(box(trans().text).find("Result 3  (9.0s)"), std::string::npos);
    EXPECT_NE(box(trans().text).find("(\u274C timeout)"), std::string::npos);
    EXPECT_EQ(box(trans().raw_text), "the transcript") << "an empty transcript box gets the transcript";
    EXPECT_EQ(trans().status(), "2/3 models. Click header to select.");
    EXPECT_EQ(under_note(), "note") << "the first note has no panel texts";
    // The failed result cannot become active.
    click_header(1);
    EXPECT_EQ(trans()._trans_active_model_idx, 0u);
    EXPECT_EQ(trans().status(), "2/3 models. Click header to select.");
    // A header click moves the marker and brings the panels.
    click_header(2);
    EXPECT_EQ(trans()._trans_active_model_idx, 2u);
    EXPECT_EQ(trans()._trans_journal.dump(), R"({"Aktuellt":"Hosta"})");
    const std::string all = box(trans().text);
    EXPECT_EQ(line(1).substr(0, 2), "  ");
    EXPECT_NE(all.find("\u25B6 \u2550"), std::string::npos);
    EXPECT_LT(all.find("Result 2"), all.find("\u25B6 "));
    EXPECT_EQ(trans().status(), "2/3 models. Active: large");
    EXPECT_EQ(under_note(), "note+dfa+remiss");
    EXPECT_EQ(box(trans().trans_remiss_text), "Till ÖNH");
    EXPECT_EQ(trans()._trans_dfa_funk, "f");
    // And away again: the panels follow.
    click_header(0);
    EXPECT_EQ(under_note(), "note");
    EXPECT_EQ(tk().cget(trans().text, "-cursor"), "hand2") << "over a header";
}

TEST_F(ResultsTest, StatusSuffixesAndAShorterListDropsStaleHeaders) {
    three_results();
    trans()._trans_active_model_idx = 2;
    trans()._trans_show_multi_results(true);
    EXPECT_EQ(trans().status(), "2/3 models. Click header to select. | Sick leave certificate | Referral | 2 action(s)");
    trans()._trans_show_multi_results(false);
    EXPECT_EQ(trans().status(), "2/3 models. Active: large");
    trans()._trans_multi_results.resize(1);
    trans()._trans_active_model_idx = 0;
    trans()._trans_render_multi_results();
    EXPECT_EQ(tk().call({trans().text, "tag", "ranges", "hdr_2"}), "");
    EXPECT_EQ(tk().call({trans().text, "tag", "bind", "hdr_2"}), "");
}

TEST_F(ResultsTest, ARunWithNoNoteMarksNoHeaderAndHidesThePanels) {
    trans()._trans_show_dfa("old", "old");
    trans()._trans_show_remiss("old");
    trans()._trans_multi_results = {{"a", std::nullopt, "(\u23F9 Avbruten)", 0}, {"b", std::nullopt, "(\u23F9 Avbruten)", 0}};
    trans()._trans_active_model_idx = 0;
    trans()._trans_show_multi_results(false);
    EXPECT_EQ(box(trans().text).find("\u25B6"), std::string::npos);
    EXPECT_EQ(trans().status(), "0/2 models. Active: a");
    EXPECT_EQ(under_note(), "note");
}

TEST_F(ResultsTest, TickAndAbort) {
    trans()._show_stop_btn();
    trans()._trans_llm_timer_total = 3;
    trans()._trans_llm_timer_idx = 1;
    trans()._trans_llm_timer_start = std::chrono::steady_clock::now() - std::chrono::seconds(4);
    trans()._trans_llm_timer_running = true;
    trans()._trans_llm_tick();
    EXPECT_EQ(trans().status(), "Processing... (2/3) \u2014 4s");
    trans()._trans_abort_llm();
    EXPECT_TRUE(trans()._trans_llm_abort);
    EXPECT_EQ(trans().status(), "Aborting...");
    EXPECT_EQ(tk().call({"pack", "slaves", trans().rec_slot}), trans().rec_btn->path());
    tk().run_until([] { return false; }, 1200);
    EXPECT_EQ(trans().status(), "Aborting...") << "the tick stopped";
}

TEST_F(ResultsTest, WebcertCopiesTheSickLeaveTextsAndOpensTheHttpsAddress) {
    struct Case { const char* funk; const char* akt; const char* url; std::string clip; std::string status; bool opens; } cases[] = {
        {"f", "a", nullptr, "Funktionsnedsättning:\nf\n\nAktivitetsbegränsning:\na",
         "Webcert Sick Leave opened \u2014 DFA text in clipboard (Ctrl+V in fields)", true},
        {"", "a", nullptr, "Aktivitetsbegränsning:\na", "Webcert Sick Leave opened \u2014 DFA text in clipboard (Ctrl+V in fields)", true},
        {"", "", nullptr, "kept", "Webcert Sick Leave opened", true},
        {"", "", "https://intyg.region.example/start", "kept", "Webcert Sick Leave opened", true},
        {"", "", "http://webcert.example/", "kept", "Could not open Webcert: only https:// addresses are opened", false},
        {"", "", "https://x.example/a b", "kept", "Could not open Webcert: only https:// addresses are opened", false},
        {"", "", "-https://x.example/", "kept", "Could not open Webcert: only https:// addresses are opened", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status + (c.url ? std::string(" ") + c.url : ""));
        if (c.url) app->_set_setting(app::settings_key::webcert_url, c.url);
        set_clipboard("kept");
        opened.clear();
        trans()._trans_show_dfa(c.funk, c.akt);
        click(trans()._webcert_btn->path(), 20, 8);
        EXPECT_EQ(clipboard(), c.clip);
        EXPECT_EQ(trans().status(), c.status);
        if (c.opens) EXPECT_EQ(opened, std::vector<std::string>{c.url ? c.url : "https://webcert.intygstjanster.se/"});
        else EXPECT_TRUE(opened.empty());
    }
}

TEST_F(ResultsTest, PanelsSitUnderTheNoteInOrderAndTheReferralCopiesItsEdits) {
    trans()._trans_show_remiss("Till ortoped");
    EXPECT_EQ(under_note(), "note+remiss");
    trans()._trans_show_dfa("f", "a");
    EXPECT_EQ(under_note(), "note+dfa+remiss") << "the sick-leave row goes between";
    trans()._trans_hide_dfa();
    trans()._trans_hide_remiss();
    trans()._trans_show_dfa("f", "a");
    trans()._trans_show_remiss("Till ortoped");
    EXPECT_EQ(under_note(), "note+dfa+remiss");
    tk().call({trans().trans_remiss_text, "insert", "end", ", akut"});
    click(trans().copy_remiss_btn, 10, 8);
    EXPECT_EQ(clipboard(), "Till ortoped, akut");
    EXPECT_EQ(trans().status(), "Referral text copied to clipboard");
    set_clipboard("kept");
    fill(trans().trans_remiss_text, "  \n");
    click(trans().copy_remiss_btn, 10, 8);
    EXPECT_EQ(clipboard(), "kept");
    EXPECT_EQ(trans().status(), "No referral text to copy");
}

// The program's own opener: a fake xdg-open first on PATH records its arguments.
class WebcertOpenerTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        const fs::path bin = home / "bin";
        fs::create_directories(bin);
        record = home / "xdg-open.args";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                           "out=\"$OMB_FAKE_XDG_OUT\"\n"
                                           "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\"\n"
                                           "mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        ::setenv("OMB_FAKE_XDG_OUT", record.c_str(), 1);
        real_opener = true;
        start();
        show_page(0);
        trans()._trans_show_dfa("", "");
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("OMB_FAKE_XDG_OUT");
        WorkspaceTest::TearDown();
    }
    // What the fake was started with ("" when it was not started within `ms`).
    std::string recorded(int ms) {
        tk().run_until([&] { return fs::exists(record); }, ms);
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path record;
    std::string old_path;
};

TEST_F(WebcertOpenerTest, TheAddressIsTheOpenersOneArgumentAndRunsNothingElse) {
    const fs::path marker = home / "pwned";
    const std::string url = "https://intyg.example/start;touch${IFS}" + marker.string() + "&x=`touch${IFS}" +
                            marker.string() + "`";
    app->_set_setting(app::settings_key::webcert_url, url);
    click(trans()._webcert_btn->path(), 20, 8);
    EXPECT_EQ(recorded(5000), "1\n" + url + "\n");
    EXPECT_EQ(trans().status(), "Webcert Sick Leave opened");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(WebcertOpenerTest, OnlyHttpsIsOpened) {
    for (const char* url : {"http://webcert.example/", "file:///etc/passwd", "--help"}) {
        app->_set_setting(app::settings_key::webcert_url, url);
        click(trans()._webcert_btn->path(), 20, 8);
        EXPECT_EQ(trans().status(), "Could not open Webcert: only https:// addresses are opened") << url;
    }
    EXPECT_EQ(recorded(300), "");
}

}  // namespace
}  // namespace omb::workspaces::testing
