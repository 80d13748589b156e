#include "setup/local_ai_wizard.h"

#include "app/model_row_hooks.h"
#include "app/ui/dialogs.h"
#include "lang/omb_lang.h"
#include "platform/url_opener.h"
#include "tk/fonts.h"
#include "setup/ollama_cli.h"
#include "setup/ollama_server.h"

#include <memory>
#include <thread>

namespace omb::setup {

namespace {

constexpr const char* kTop = ".omb_local_ai";
constexpr const char* kBg = "#F5F0E8";

std::string s(std::string_view key, std::string_view fallback) { return lang::get_ui_string("en", key, fallback); }

std::string with_model(std::string text, const std::string& model) {
    if (auto at = text.find("{model}"); at != std::string::npos) text.replace(at, 7, model);
    return text;
}

// Shared with the pull thread: it outlives the window when the user closes early.
struct State {
    bool open = true;
    bool polling = false;
    std::string pulled;
    std::optional<std::string> result;
};

void fill_defaults(LocalAiWizardSeams& seams) {
    if (!seams.find_ollama) seams.find_ollama = [] { return find_ollama(); };
    if (!seams.refresh_models)
        seams.refresh_models = [] {
            if (auto& refresh = app::model_row_hooks().refresh_model_row) refresh();
        };
    if (!seams.open_url)
        seams.open_url = [](const std::string& url) { return platform::open_url(url); };
    if (!seams.pull)
        seams.pull = [](const std::string& ollama, const std::string& model,
                        const std::function<void(const std::string&)>& on_line, std::string* error) {
            auto server = ensure_ollama_server(ollama);
            if (server.state == ServerState::not_answering) {
                *error = server.message;
                return false;
            }
            auto r = ollama_pull(ollama, model, on_line);
            *error = r.error;
            return r.ok;
        };
}

}  // namespace

std::optional<std::string> show_local_ai_wizard(tk::Interp& tk, LocalAiWizardSeams seams) {
    fill_defaults(seams);
    auto state = std::make_shared<State>();
    const std::string top = kTop;
    if (tk.exists(top)) tk.destroy(top);
    tk.call({"toplevel", top, "-bg", kBg});
    tk.call({"wm", "title", top, "Ombrix — " + s("wizard_title", "Setup Local AI")});
    tk.call({"wm", "geometry", top, "520x500"});
    tk.call({"wm", "resizable", top, 0, 0});
    ui::make_transient(tk, top);
    tk.bind(top, "<Destroy>", [state, top](const tk::Event& e) {
        if (e.widget == top) state->open = false;
        return false;
    });

    auto label = [&](const std::string& path, const std::string& text, tk::Font font, const char* fg,
                     int wrap = 0) {
        tk.call({"label", path, "-text", text, "-font", font, "-fg", fg, "-bg", tk.cget(path.substr(0, path.rfind('.')), "-bg"),
                 "-wraplength", wrap, "-justify", "left", "-anchor", "w"});
        tk.call({"pack", path, "-fill", "x", "-padx", 12, "-pady", 2});
    };
    auto frame = [&](const std::string& path, const std::string& title, const char* title_fg) {
        tk.call({"labelframe", path, "-text", "  " + title + "  ", "-bg", "white", "-relief", "groove", "-bd", 1,
                 "-fg", title_fg, "-font", tk::Font{"Segoe UI", 10, true}});
        tk.call({"pack", path, "-fill", "x", "-padx", 16, "-pady", 6});
    };

    if (seams.robot_icon.empty()) {
        label(top + ".title", "🤖 " + s("wizard_title", "Setup Local AI"), {"Segoe UI", 15, true}, "#2A231C");
    } else {
        label(top + ".title", " " + s("wizard_title", "Setup Local AI"), {"Segoe UI", 15, true}, "#2A231C");
        tk.configure(top + ".title", {"-image", seams.robot_icon, "-compound", "left"});
    }
    label(top + ".subtitle", "3 " + s("wizard_subtitle", "quick steps to get started"), {"Segoe UI", 10}, "#8A8278");

    const std::string f1 = top + ".step1", f2 = top + ".step2", f3 = top + ".step3";
    frame(f1, s("wizard_step1", "Step 1: Download Ollama"), "#C47B5A");
    label(f1 + ".desc",
          s("wizard_step1_desc", "Click the button, install Ollama with the command shown on that page, and come back here."),
          {"Segoe UI", 9}, "#4A4340", 440);
    const std::string download = f1 + ".download", status1 = f1 + ".status";
    tk.call({"button", download, "-text", s("wizard_download", "⬇ Download Ollama"), "-fg", "white", "-bg", "#5B8EC4",
             "-activebackground", "#4A7DB3", "-activeforeground", "white"});
    tk.call({"pack", download, "-anchor", "w", "-padx", 12, "-pady", 2});
    label(status1, "", {"Segoe UI", 9}, "#6EA87A");

    frame(f2, s("wizard_step2", "Step 2: Choose quality level"), "#C47B5A");
    const std::string var = "::omb_local_ai_tier";
    const std::size_t pre = preselected_tier(seams.tiers);
    std::string recommended;
    for (std::size_t i = 0; i < seams.tiers.size(); ++i) {
        const auto& t = seams.tiers[i];
        if (!t.available) continue;
        const std::string rb = f2 + ".tier" + std::to_string(i);
        tk.call({"radiobutton", rb, "-text", t.label + " — " + t.time_estimate + "  (" + t.size_text + ")",
                 "-variable", var, "-value", t.model_id, "-bg", "white", "-anchor", "w", "-wraplength", 350,
                 "-font", tk::Font{"Segoe UI", 10, true}});
        tk.call({"pack", rb, "-fill", "x", "-padx", 12});
        if (i == pre) {
            tk.set_var(var, t.model_id);
            recommended = t.label;
        }
    }
    label(f2 + ".recommend",
          "Based on your computer (" + seams.hardware_summary + "), we recommend " + recommended + ".",
          {"Segoe UI", 8}, "#8A8278", 440);
    const std::string status2 = f2 + ".status", install = f2 + ".install";
    label(status2, "", {"Segoe UI", 9}, "#5B8EC4", 440);
    tk.call({"button", install, "-text", s("wizard_install_model", "📥 Install model"), "-fg", "white", "-bg",
             "#6EA87A", "-activebackground", "#5D9769", "-activeforeground", "white", "-state", "disabled"});
    tk.call({"pack", install, "-anchor", "w", "-padx", 12, "-pady", 4});

    frame(f3, s("wizard_step3", "Step 3: Done!"), "#6EA87A");
    label(f3 + ".desc",
          s("wizard_step3_desc", "All set! You can start recording consultations and AI will summarize automatically."),
          {"Segoe UI", 10}, "#4A4340", 440);
    const std::string done = top + ".done", skip = top + ".skip";
    tk.call({"button", done, "-text", s("wizard_done", "✅ Get started"), "-font", tk::Font{"Segoe UI", 12, true},
             "-fg", "white", "-bg", "#C47B5A", "-activebackground", "#B06A4A", "-activeforeground", "white",
             "-state", "disabled"});
    tk.call({"pack", done, "-pady", 6});
    tk.call({"label", skip, "-text", s("wizard_skip", "Skip — I'll set up later"), "-font",
             tk::Font{"Segoe UI", 9}, "-fg", "#8A8278", "-bg", kBg, "-cursor", "hand2"});
    tk.call({"pack", skip});
    tk.try_call({"font", "create", "omb_local_ai_link"});
    tk.call({"font", "configure", "omb_local_ai_link", "-family", tk::resolve_family("Segoe UI"), "-size", 9,
             "-underline", 1});
    tk.configure(skip, {"-font", "omb_local_ai_link"});

    bool ready = seams.find_ollama().has_value();
    if (ready) {
        tk.configure(status1, {"-text", s("wizard_ollama_exists", "✅ Ollama already installed!")});
        tk.configure(download, {"-state", "disabled"});
        tk.configure(install, {"-state", "normal"});
    }

    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&tk, state, seams, status1, install, download, poll_weak = std::weak_ptr(poll)]() {
        if (!state->open) return;
        if (seams.find_ollama()) {
            tk.configure(status1, {"-text", s("wizard_ollama_ok", "✅ Ollama installed!")});
            tk.configure(download, {"-state", "disabled"});
            tk.configure(install, {"-state", "normal"});
            state->polling = false;
            return;
        }
        if (auto p = poll_weak.lock()) tk.after(seams.poll_ms, [p] { (*p)(); }, "local-AI wizard poll");
    };
    tk.attach(top, poll);

    tk.configure(download, {"-command", tk.command(
        [&tk, state, seams, status1, download, poll](const std::vector<std::string>&) {
            seams.open_url(kOllamaDownloadPage);
            tk.configure(status1, {"-text", s("wizard_waiting", "⏳ Waiting for installation...")});
            tk.configure(download, {"-state", "disabled"});
            if (!state->polling) {
                state->polling = true;
                (*poll)();
            }
            return std::string();
        }, "local-AI wizard download", top)});

    tk.configure(install, {"-command", tk.command(
        [&tk, state, seams, status2, install, done, var](const std::vector<std::string>&) {
            const std::string model = tk.get_var(var);
            auto ollama = seams.find_ollama();
            if (!ollama || model.empty()) return std::string();
            if (!is_valid_model_id(model)) {
                tk.configure(status2, {"-text", "❌ Invalid model name"});
                return std::string();
            }
            tk.configure(install, {"-state", "disabled"});
            tk.configure(status2, {"-text", with_model(s("wizard_downloading", "⬇ Downloading {model}..."), model)});
            tk.update();
            auto pull = seams.pull;
            auto refresh = seams.refresh_models;
            std::thread([&tk, state, pull, refresh, ollama = *ollama, model, status2, install, done] {
                auto show = [&tk, state, status2](std::string text) {
                    tk.post([&tk, state, status2, text = std::move(text)] {
                        if (state->open) tk.configure(status2, {"-text", text});
                    });
                };
                std::string error;
                bool ok = false;
                try {
                    ok = pull(ollama, model, [&](const std::string& line) { show("⬇ " + line); }, &error);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                tk.post([&tk, state, ok, error, model, status2, install, done, refresh] {
                    if (ok) state->pulled = model;
                    if (!state->open) return;
                    if (ok) {
                        tk.configure(status2, {"-text", with_model(s("wizard_model_ok", "✅ {model} installed!"), model)});
                        tk.configure(done, {"-state", "normal"});
                        try {
                            refresh();
                        } catch (const std::exception&) {
                            // The row keeps its old list; the model is installed all the same.
                        }
                    } else {
                        tk.configure(status2, {"-text", error.empty() || error.rfind("exit code", 0) == 0
                                                            ? s("wizard_install_fail", "❌ Installation failed")
                                                            : "❌ " + error});
                        tk.configure(install, {"-state", "normal"});
                    }
                });
            }).detach();
            return std::string();
        }, "local-AI wizard install", top)});

    tk.configure(done, {"-command", tk.command(
        [&tk, state, top](const std::vector<std::string>&) {
            if (!state->pulled.empty()) state->result = state->pulled;
            tk.destroy(top);
            return std::string();
        }, "local-AI wizard done", top)});
    tk.bind(skip, "<Button-1>", [&tk, top](const tk::Event&) {
        tk.after(0, [&tk, top] { if (tk.exists(top)) tk.destroy(top); });
        return true;
    });

    tk.try_call({"grab", "set", top});
    tk.call({"tkwait", "window", top});
    return state->result;
}

}  // namespace omb::setup
