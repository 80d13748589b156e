// The fixture of the window tests: a private display and a temporary home
// (GuiTest), the data file there, and the app built with its seams stood in.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/omb_app.h"
#include "gui_fixture.h"
#include "test_util.h"

namespace omb::test {

// The app with its modal boxes, its save dialog and the end of the process
// stood in: each records what it was asked.
struct TestApp : app::OmbrixApp {
    using OmbrixApp::OmbrixApp;
    std::vector<std::string> warnings;     // "title|message"; questions as "ask|message"
    bool answer_yes = true;                // the answer to every question
    std::vector<std::string> errors;       // error boxes, "title|message"
    std::vector<std::string> save_offers;  // the file names the save dialog offered
    std::string save_answer;               // the file it returns; empty: cancelled
    int ended_with = -1;                   // the status the process would have ended with

    bool _ask_yes_no(const std::string&, const std::string&, const std::string& message) override {
        warnings.push_back("ask|" + message);
        return answer_yes;
    }
    void _show_warning(const std::string&, const std::string& title, const std::string& message) override {
        warnings.push_back(title + "|" + message);
    }
    void _show_error(const std::string& title, const std::string& message) override {
        errors.push_back(title + "|" + message);
    }
    std::string _ask_save_docx_path(const std::string& initial_file) override {
        save_offers.push_back(initial_file);
        return save_answer;
    }
    void _end_process(int code) override { ended_with = code; }
};

// A window test: the app over a data file in the temporary home, its window
// still hidden (show() maps it).
class AppTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (HasFatalFailure()) return;
        make_app(R"({"phrases": []})");
    }
    void TearDown() override { app.reset(); }

    // (Re)makes the app over a data file holding `data`.
    void make_app(const std::string& data) {
        app.reset();
        write_text(data_file(), data);
        app = std::make_unique<TestApp>(data_file());
    }
    std::filesystem::path data_file() const { return home / "omb_data.json"; }
    tk::Interp& tk() { return app->tk(); }

    // Shows the window on the Consultation page and waits until it is mapped.
    void show() {
        app->_show_window();
        tk().run_until([&] { return tk().call({"winfo", "ismapped", "."}) == "1"; }, 5000);
        tk().update();
    }
    // Takes the keyboard focus for `w` and waits until Tk has it. Nothing may
    // process events between this and a key sent right after.
    void take_focus(const std::string& w) {
        tk().run_until([&] { return tk().call({"winfo", "viewable", w}) == "1"; }, 5000);
        tk().call({"focus", "-force", w});
        tk().run_until([&] { return tk().call({"focus"}) == w; }, 5000);
    }
    void run_timers_due_within(int ms) { test::run_timers_due_within(tk(), ms); }
    // Sends one key event to `w`, with the focus taken right before.
    void key(const std::string& w, const std::string& seq) {
        take_focus(w);
        tk().call({"event", "generate", w, seq});
        tk().update();
    }

    std::unique_ptr<TestApp> app;
};

}  // namespace omb::test
