// The note insertion on the real stack: the application object (its dialogs
// stood in) fills the GTK stand-in's open note form over the accessibility
// bus, under openbox, pasting each heading's text with XTest Ctrl+V from Tk's
// clipboard while the test runs Tk's events; an Escape typed mid-run stops it
// before its next step.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/consultation_note.h"
#include "app/ehr_hooks.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "ehr/app_insertion.h"
#include "ehr/atspi_desktop.h"
#include "ehr/tc_steps.h"
#include "platform/x11_windows.h"
// After our headers: Xlib defines Status as a macro.
#include "atspi_stack.h"
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace omb::ehr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The form's headings: every heading an open note clears, and one it keeps.
std::vector<std::string> form_headings() {
    std::vector<std::string> out = clearable_headings();
    out.push_back("Diagnoser");
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// As the stand-in writes a field on one line.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

class NotePage : public app::ConsultationNote {
public:
    std::vector<std::pair<std::string, std::string>> note;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> parsed_note() override { return note; }
    std::vector<std::pair<std::string, std::string>> journal_templates() override { return {}; }
    std::string template_key() override { return "Planerat"; }
    bool sick_leave_visible() override { return false; }
    std::string sick_leave_impairment() override { return ""; }
    std::string sick_leave_limitation() override { return ""; }
    void set_status(const std::string& line) override { statuses.push_back(line); }
};

// The application with its boxes stood in: every question answered yes.
class StoodInApp : public app::OmbrixApp {
public:
    using OmbrixApp::OmbrixApp;
    bool _ask_yes_no(const std::string&, const std::string& title, const std::string& message) override {
        asked.push_back(title + "|" + message);
        return true;
    }
    void _show_error(const std::string& title, const std::string& message) override {
        errors.push_back(title + "|" + message);
    }
    std::vector<std::string> asked, errors;
};

// The modifier keys the X server holds down now.
std::vector<std::string> modifiers_down(const std::string& display) {
    std::vector<std::string> down;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return {"<no display>"};
    char keys[32];
    XQueryKeymap(d, keys);
    const std::pair<KeySym, const char*> mods[] = {
        {XK_Control_L, "Control_L"}, {XK_Control_R, "Control_R"}, {XK_Shift_L, "Shift_L"},
        {XK_Shift_R, "Shift_R"},     {XK_Alt_L, "Alt_L"},         {XK_Alt_R, "Alt_R"},
        {XK_Super_L, "Super_L"},     {XK_Super_R, "Super_R"},     {XK_ISO_Level3_Shift, "AltGr"}};
    for (const auto& [sym, name] : mods) {
        KeyCode kc = XKeysymToKeycode(d, sym);
        if (kc && (keys[kc / 8] & (1 << (kc % 8)))) down.push_back(name);
    }
    XCloseDisplay(d);
    return down;
}

class AtspiInsertion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(stack.error(), "");
        platform::X11Windows windows(stack.display());
        stack.start({"openbox", "--sm-disable"});
        ASSERT_TRUE(eventually([&] { return windows.has_ewmh_wm(); })) << "openbox did not start";
        ehr = &stack.start({"/usr/bin/python3", OMB_FAKE_EHR, "--note-form", joined(form_headings())});
        ASSERT_TRUE(read_until(*ehr, "ready")) << "the stand-in did not start";

        dir = fs::temp_directory_path() / ("omb_atspi_ins_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "omb_data.json") << R"({"phrases": []})";
        app::ehr_hooks().make_uia = [] { return make_atspi_uia(true); };
        app::ehr_hooks().make_waiter = [] { return make_atspi_waiter(0.15, true); };
        app::HAS_TC_UIA = true;
        app::HAS_TC_WAIT = true;
        app = std::make_unique<StoodInApp>(dir / "omb_data.json");
        ASSERT_NE(app->_uia, nullptr);
        app->_register_global_hotkeys();
        ASSERT_NE(app->hotkeys(), nullptr) << "no key watch on the display";
        // The stand-in registers on the bus shortly after it shows.
        ASSERT_TRUE(eventually([&] { return app->_uia->ensure_tc(true); }, 15000ms));

        page.note = {{"Aktuellt", "Hosta sedan 3 dagar, feber 38,5 °C"},
                     {"Diagnoser", "J06.9 Övre luftvägsinfektion"},
                     {"Bedömning", "Trolig virusinfektion"},
                     {"Ordination", "Vila, åter vid behov"},
                     {"Kontaktorsak", "Hosta \"$HOME\" `id` å ä ö\nrad två\n\nrad fyra"},
                     {"Lungor", "Vesikulära andningsljud bilateralt"}};
    }
    void TearDown() override {
        app.reset();
        app::ehr_hooks().make_uia = nullptr;
        app::ehr_hooks().make_waiter = nullptr;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs Tk's events (Tk owns the clipboard the EHR pastes from) until the
    // insertion's worker has let go of it; each stand-in line goes to `on_line`.
    bool run_until_done(std::shared_ptr<TcInsertion>& ins, std::function<void(const std::string&)> on_line = {},
                        std::chrono::milliseconds limit = 60000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            app->tk().update();
            // A short wait: the line reader returns at once only with a line in hand.
            for (std::string l = ehr->line(5ms); !l.empty(); l = ehr->line(5ms)) {
                lines.push_back(l);
                if (on_line) on_line(l);
            }
            if (ins.use_count() == 1) return true;
        }
        // Stop it rather than end the application under a running worker.
        app->_abort = true;
        for (int i = 0; i < 1000 && ins.use_count() > 1; ++i) {
            app->tk().update();
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Every field's text, by heading.
    std::map<std::string, std::string> form() {
        std::map<std::string, std::string> out;
        ehr->send("dump\n");
        for (int i = 0; i < 100; ++i) {
            std::string l = ehr->line(5000ms);
            if (l.empty() || l == "end of fields") break;
            if (l.rfind("field ", 0) != 0) continue;
            auto tab = l.find('\t');
            if (tab != std::string::npos) out[l.substr(6, tab - 6)] = l.substr(tab + 1);
        }
        return out;
    }

    AtspiStack stack;
    omb::test::Child* ehr = nullptr;
    fs::path dir;
    std::unique_ptr<StoodInApp> app;
    NotePage page;
    std::vector<std::string> lines;  // what the stand-in reported during the run
};

TEST_F(AtspiInsertion, AnOpenNoteGetsEachHeadingsTextAndKeepsThePreservedHeading) {
    auto ins = make_app_insertion(*app, page);
    ins->_trans_insert_in_tc();
    ASSERT_EQ(app->asked.size(), 1u);
    ASSERT_NE(app->asked[0].find("Befintlig anteckning detekterad i TC."), std::string::npos) << app->asked[0];
    ASSERT_TRUE(run_until_done(ins)) << "the insertion did not end";
    EXPECT_TRUE(app->errors.empty()) << app->errors[0];
    RunOutcome r = ins->last_outcome();
    EXPECT_EQ(r.kind, RunOutcome::done) << "step " << r.step;
    EXPECT_TRUE(r.not_written.empty()) << joined(r.not_written);

    const std::map<std::string, std::string> written = {
        {"Aktuellt", "Hosta sedan 3 dagar, feber 38,5 °C"},
        {"Bedömning", "Trolig virusinfektion\n\nOrdination:\nVila, åter vid behov"},
        {"Kontaktorsak", "Hosta \"$HOME\" `id` å ä ö\nrad två\n\nrad fyra"},
        {"Lungor", "Vesikulära andningsljud bilateralt"}};
    auto fields = form();
    ASSERT_EQ(fields.size(), form_headings().size());
    for (const std::string& h : clearable_headings()) {
        auto it = written.find(h);
        EXPECT_EQ(fields[h], it == written.end() ? "" : escaped(it->second)) << h;
    }
    EXPECT_EQ(fields["Diagnoser"], "gammal Diagnoser");
    EXPECT_EQ(modifiers_down(stack.display()), std::vector<std::string>{});
    EXPECT_FALSE(app->_abort.load());
}

TEST_F(AtspiInsertion, AnEscapeTypedMidRunStopsItBeforeItsNextStep) {
    auto ins = make_app_insertion(*app, page);
    ins->_trans_insert_in_tc();
    ASSERT_EQ(app->asked.size(), 1u);
    bool typed = false;
    int escape_exit = -1;
    ASSERT_TRUE(run_until_done(ins, [&](const std::string& l) {
        // Typed as a user would, into the EHR that has the focus.
        if (!typed && l == "heading Tobak") {
            typed = true;
            omb::test::Child key({"xdotool", "key", "Escape"}, stack.display());
            escape_exit = key.wait_exit();
        }
    })) << "the insertion did not end";
    ASSERT_TRUE(typed) << "the run never reached its third heading; the stand-in said: " << joined(lines);
    ASSERT_EQ(escape_exit, 0);

    // What the stand-in said before the run ended may still be on its way.
    for (std::string l = ehr->line(500ms); !l.empty(); l = ehr->line(500ms)) lines.push_back(l);
    RunOutcome r = ins->last_outcome();
    ASSERT_EQ(r.kind, RunOutcome::stopped);
    ASSERT_EQ(page.statuses.size(), 1u);
    EXPECT_EQ(page.statuses[0], "Insertion stopped before step " + std::to_string(r.step) + ".");
    // Stopped while clearing: each clearing pair done before the stop emptied
    // one heading, in order; nothing after it was touched, nothing written.
    const int steps = 2 * static_cast<int>(clearable_headings().size());
    ASSERT_GT(r.step, 5);
    ASSERT_LE(r.step, steps);
    const std::size_t cleared = static_cast<std::size_t>((r.step - 1) / 2);
    auto fields = form();
    ASSERT_EQ(fields.size(), form_headings().size());
    for (std::size_t i = 0; i < clearable_headings().size(); ++i) {
        const std::string& h = clearable_headings()[i];
        EXPECT_EQ(fields[h], i < cleared ? "" : "gammal " + h) << h << " (stopped before step " << r.step << ")";
    }
    EXPECT_EQ(fields["Diagnoser"], "gammal Diagnoser");
    // The heading of the last step run is the last one selected.
    std::string last;
    for (const std::string& l : lines)
        if (l.rfind("heading ", 0) == 0) last = l.substr(8);
    EXPECT_EQ(last, clearable_headings()[static_cast<std::size_t>((r.step - 2) / 2)]);
    EXPECT_EQ(modifiers_down(stack.display()), std::vector<std::string>{});
    EXPECT_FALSE(app->_abort.load());
}

}  // namespace
}  // namespace omb::ehr::test
