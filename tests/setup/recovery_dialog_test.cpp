// The recovery dialog's window on a private X server: shown while the main
// window is withdrawn, modal, rows in order, and its three ways out.
#include "setup/recovery_dialog.h"

#include <gtest/gtest.h>

#include <atomic>

#include "gui_fixture.h"

namespace {

using omb::setup::IssueKind;
using omb::setup::RecoveryResult;
const std::string kTop = omb::setup::kRecoveryTop;

class RecoveryDialog : public omb::test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        tk.call({"wm", "withdraw", "."});
        auto f = std::make_shared<omb::setup::FixerSeams>();
        f->text = [](std::string_view, std::string_view fb) { return std::string(fb); };
        f->find_ollama = [this]() -> std::optional<std::string> {
            if (!installed) return std::nullopt;
            return "/opt/ollama";
        };
        f->ensure_server = [](const std::string&) {
            omb::setup::ServerCheck sc;
            sc.state = omb::setup::ServerState::answering;
            return sc;
        };
        f->list = [](const std::string&) {
            omb::setup::ListResult l;
            l.ran = true;
            l.out = "NAME ID SIZE MODIFIED\n";
            return l;
        };
        f->pull = [](const std::string&, const std::string&, const std::function<void(const std::string&)>& on) {
            on("pulling 45%");
            omb::setup::PullResult r;
            r.ok = true;
            r.exit_code = 0;
            return r;
        };
        f->open_url = [this](const std::string& url) {
            opened = url;
            return true;
        };
        f->download_page = "https://ollama.com/download/linux";
        f->site_name = "ollama.com";
        f->small_model = "gemma4:e2b";
        f->speech_model = "KBLab/kb-whisper-small";
        f->cache_root = home / "hub";
        f->speech_total = [](const std::string&) -> std::uint64_t { return 0; };
        // The download may outlive the test's fixture: it holds its flag itself.
        f->speech_download = [release = release](const std::string&) {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        seams.text = f->text;
        seams.fixers = f;
        seams.time_scale = 100;
    }
    void TearDown() override { *release = true; }
    // Runs `steps` in turn while the dialog's loop runs, each once its condition holds.
    void drive(std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps) {
        auto state = std::make_shared<std::pair<std::size_t, int>>(0, 0);
        auto tick = std::make_shared<std::function<void()>>();
        // The pending timer holds the tick; the tick itself only a weak link (no cycle).
        std::weak_ptr<std::function<void()>> weak = tick;
        *tick = [this, steps, state, weak] {
            auto tick = weak.lock();
            if (!tick) return;
            auto& [next, ticks] = *state;
            if (next < steps.size() && steps[next].first()) steps[next++].second();
            if (++ticks > 1500) {
                ADD_FAILURE() << "stuck before step " << next;
                if (tk.exists(kTop)) tk.destroy(kTop);
                return;
            }
            if (next < steps.size()) tk.after(20, [tick] { (*tick)(); });
        };
        tk.after(20, [tick] { (*tick)(); });
    }
    std::string text_of(const std::string& path) { return tk.get_var(tk.cget(path, "-textvariable")); }
    bool shown(const std::string& path) { return tk.exists(path) && tk.call({"winfo", "ismapped", path}) == "1"; }

    omb::tk::Interp tk{"ombrix"};
    omb::setup::RecoveryDialogSeams seams;
    std::atomic<bool> installed{false};
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::string opened;
};

TEST_F(RecoveryDialog, RowsInOrderContinueOnlyWhenAllAreDoneAndTheRuntimeRowAddsAModelRowAbove) {
    const std::string runtime = kTop + ".row_ollama_missing", speech = kTop + ".row_whisper_missing",
                      model = kTop + ".row_ollama_no_model";
    const std::string cont = kTop + ".buttons.continue";
    std::vector<std::string> order_at_start, order_after;
    drive({
        {[&] { return shown(runtime + ".info.btn_row.retry"); },
         [&] {
             EXPECT_EQ(tk.call({"wm", "transient", kTop}), "") << "a withdrawn main window would keep it unmapped";
             EXPECT_EQ(tk.call({"grab", "current"}), kTop);
             EXPECT_EQ(tk.call({"wm", "title", kTop}), "Ombrix — Setup incomplete");
             EXPECT_EQ(tk.cget(cont, "-state"), "disabled");
             EXPECT_EQ(tk.get_var("::omb_recovery_heading"), "Installing components...");
             const int y1 = std::stoi(tk.call({"winfo", "y", runtime})), y2 = std::stoi(tk.call({"winfo", "y", speech}));
             EXPECT_LT(y1, y2) << "rows in the order of the issues";
             EXPECT_EQ(text_of(runtime + ".info.progress"), "Install Ollama, then it will be detected automatically");
             EXPECT_EQ(tk.cget(runtime + ".info.btn_row.download", "-text"), "Download from ollama.com");
             tk.call({runtime + ".info.btn_row.download", "invoke"});
             EXPECT_EQ(opened, "https://ollama.com/download/linux");
             tk.call({runtime + ".info.btn_row.retry", "invoke"});
             EXPECT_EQ(text_of(runtime + ".info.progress"), "Ollama not found yet — install and retry");
             installed = true;
             tk.call({runtime + ".info.btn_row.retry", "invoke"});
             EXPECT_FALSE(tk.exists(runtime + ".info.btn_row")) << "the buttons go once it is found";
             EXPECT_EQ(text_of(runtime + ".info.progress"), "Ollama detected");
         }},
        {[&] { return tk.exists(model) && text_of(model + ".info.progress").find("installed") != std::string::npos; },
         [&] {
             tk.update();
             EXPECT_LT(std::stoi(tk.call({"winfo", "y", model})), std::stoi(tk.call({"winfo", "y", runtime})))
                 << "the added row shows above the others";
             EXPECT_EQ(text_of(model + ".info.desc"), "AI model installed");
             EXPECT_EQ(tk.cget(cont, "-state"), "disabled") << "the speech row still runs";
             EXPECT_TRUE(shown(speech + ".info.bar"));
             *release = true;
         }},
        {[&] { return tk.cget(cont, "-state") == "normal"; },
         [&] {
             EXPECT_EQ(text_of(speech + ".info.progress"), "kb-whisper-small ready");
             EXPECT_FALSE(shown(speech + ".info.bar"));
             EXPECT_EQ(tk.get_var("::omb_recovery_heading"), "Components installed");
             EXPECT_FALSE(shown(kTop + ".subheading"));
             tk.call({cont, "invoke"});
         }},
    });
    EXPECT_EQ(omb::setup::show_recovery_dialog(tk, {{IssueKind::ollama_missing, "Ollama is not installed"},
                                                    {IssueKind::whisper_missing, "Speech model not downloaded yet"}},
                                               seams),
              RecoveryResult::continue_on);
    EXPECT_FALSE(tk.exists(kTop));
}

TEST_F(RecoveryDialog, BackAndTheCloseButtonEndTheDialogAtOnce) {
    for (const std::string how : {"back", "close"}) {
        SCOPED_TRACE(how);
        drive({{[&] { return shown(kTop + ".buttons.back"); },
                [&] {
                    if (how == "back")
                        tk.call({kTop + ".buttons.back", "invoke"});
                    else
                        tk.eval("eval [wm protocol " + kTop + " WM_DELETE_WINDOW]");
                }}});
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = omb::setup::show_recovery_dialog(tk, {{IssueKind::whisper_missing, "Speech model"}}, seams);
        EXPECT_EQ(r, how == "back" ? RecoveryResult::back : RecoveryResult::quit);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "no fixer is waited for";
        // What the running fixer posts later changes nothing.
        omb::test::run_timers_due_within(tk, 200);
        EXPECT_FALSE(tk.exists(kTop));
    }
}

}  // namespace
