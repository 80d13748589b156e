// The Settings page's local-model tiers, the install of the recommended
// model, the clean-up of other model families and the removal actions.
// Pulls and removals run on worker threads; one pull at a time.
#include "setup/settings_page.h"

#include "app/engine_loader.h"
#include "app/model_row_hooks.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/ui/color_button.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"
#include "setup/local_ai_wizard.h"
#include "setup/ollama_cli.h"
#include "setup/status_line.h"

#include <exception>
#include <stdexcept>
#include <thread>

namespace omb::setup {

namespace key = app::settings_key;
using tk::Font;

namespace {

std::string first60(const std::string& s) { return utf8_substr(s, 0, 60); }

}  // namespace

std::string SettingsPage::active_model() const {
    std::string m = app.data().setting_text(key::llm_model);
    if (!m.empty()) return m;
    auto v = app::TRANSCRIBE_CONFIG().get("llm_model", "");
    if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
    return std::string(kDefaultPrimaryModel);
}

void SettingsPage::build_tier_block(const std::string& box) {
    tk::Interp& tk = app.tk();
    tiers_ = services_.tiers();
    const std::string active = active_model();
    _upg_tier_block = tk.widget("frame", box, {"-bg", _upg_tier_yborder});
    tk.call({"pack", _upg_tier_block, "-fill", "x", "-pady", std::vector<std::string>{"10", "0"}});
    paint_skip_.insert(_upg_tier_block);
    const std::string row = tk.widget("frame", _upg_tier_block, {"-bg", _upg_tier_yborder});
    tk.call({"pack", row, "-fill", "x", "-padx", 1, "-pady", 1});
    _upg_tier_panels.clear();
    _upg_tier_status.clear();
    for (std::size_t i = 0; i < tiers_.size(); ++i) {
        const ModelTier& t = tiers_[i];
        const bool selected = t.available && t.model_id == active;
        const std::string bg = selected ? _upg_tier_ysel_bg : _upg_tier_ybg;
        const std::string panel = tk.widget("frame", row, {"-bg", bg, "-padx", 10, "-pady", 8, "-cursor",
                                                           t.available ? "hand2" : ""});
        tk.call({"grid", panel, "-row", 0, "-column", static_cast<int>(i), "-sticky", "nsew", "-padx",
                 std::vector<std::string>{i == 0 ? "0" : "1", "0"}});
        tk.call({"grid", "columnconfigure", row, static_cast<int>(i), "-weight", 1, "-uniform", "tier"});
        TierPanel tp{panel, t.model_id, t.label, t.available, {}};
        auto label = [&](const std::string& text, const Font& font, const std::string& fg, int pad_top) {
            const std::string l = tk.widget("label", panel, {"-text", text, "-font", font, "-fg", fg, "-bg", bg,
                                                             "-anchor", "w", "-justify", "left"});
            tk.call({"pack", l, "-fill", "x", "-pady", std::vector<std::string>{std::to_string(pad_top), "0"}});
            tp.labels.push_back(l);
            return l;
        };
        label(t.label, Font{"Segoe UI", 11, true}, t.available ? _upg_tier_ytxt : _upg_tier_ytxt_disabled, 0);
        label(t.time_estimate + "  " + t.size_text, Font{"Segoe UI", 9},
              t.available ? _upg_tier_ymuted : _upg_tier_ytxt_disabled, 0);
        const std::string status = label(t.available ? "" : "Not recommended", Font{"Segoe UI", 9},
                                         t.available ? _upg_tier_ycheck : _upg_tier_ytxt_disabled, 4);
        if (!t.model_id.empty() && !_upg_tier_status.count(t.model_id)) _upg_tier_status[t.model_id] = status;
        if (t.available && !t.model_id.empty()) {
            std::vector<std::string> targets = tp.labels;
            targets.push_back(panel);
            for (const auto& w : targets)
                tk.bind(w, "<Button-1>", [this, id = t.model_id, lbl = t.label](const tk::Event&) {
                    _upg_select_tier(id, lbl);
                    return false;
                }, tk::BindMode::append, "tier click");
        }
        _upg_tier_panels.push_back(std::move(tp));
    }
    tk.set_var(_upg_tier_info_var, "");
    _upg_tier_info_lbl = tk.widget("label", box,
        {"-textvariable", _upg_tier_info_var, "-fg", _upg_tier_ymuted, "-font", Font{"Segoe UI", 9}, "-bg",
         "#FFFFFF", "-wraplength", 360, "-justify", "left", "-anchor", "w"});
    tk.call({"pack", _upg_tier_info_lbl, "-fill", "x", "-pady", std::vector<std::string>{"8", "0"}});
    ui::ColorButtonOptions o;
    o.text = " Clean up unused models";
    o.fg = "#5D4E37";
    o.bg = "#E8E0C8";
    o.font = Font{"Segoe UI", 9};
    o.padx = 10;
    o.pady = 4;
    o.command = [this] { _upg_cleanup_models(); };
    _upg_cleanup_btn = ui::ColorButton::create(tk, box, o);
    paint_skip_.insert(_upg_cleanup_btn->path());
}

void SettingsPage::paint_tiers() {
    tk::Interp& tk = app.tk();
    const std::string active = active_model();
    for (const auto& t : _upg_tier_panels) {
        if (!t.available) continue;
        const std::string bg = t.model_id == active ? _upg_tier_ysel_bg : _upg_tier_ybg;
        tk.configure(t.panel, {"-bg", bg});
        for (const auto& l : t.labels) tk.configure(l, {"-bg", bg});
    }
}

// ---- the status line and its progress bar ----

void SettingsPage::show_progress(bool with_bar) {
    tk::Interp& tk = app.tk();
    tk.call({"pack", _upg_progress_frame, "-fill", "x", "-padx", 12, "-pady", std::vector<std::string>{"4", "0"}});
    if (with_bar) {
        tk.call({"pack", _upg_progress_bar, "-fill", "x", "-pady", std::vector<std::string>{"0", "2"}});
        tk.call({_upg_progress_bar, "start", 10});
        progress_bar_shown = true;
    }
}

void SettingsPage::hide_bar() {
    tk::Interp& tk = app.tk();
    tk.call({_upg_progress_bar, "stop"});
    tk.call({"pack", "forget", _upg_progress_bar});
    progress_bar_shown = false;
}

void SettingsPage::set_status(const std::string& text, bool keep) {
    app.tk().set_var(_upg_status_msg, text);
    status_kept = keep;
}

void SettingsPage::set_tier_info(const std::string& text) { app.tk().set_var(_upg_tier_info_var, text); }

std::function<void(const std::string&)> SettingsPage::status_line_sink() {
    // Workers hold only copies: the posted call runs while the window lives.
    return [gui = gui_, tkp = &app.tk(), var = _upg_status_msg](const std::string& msg) {
        upg_log_msg(msg, [&gui, tkp, &var](std::string text) {
            gui->post([tkp, var, text = std::move(text)] { tkp->set_var(var, text); });
        });
    };
}

void SettingsPage::_upg_log_msg(const std::string& msg) { status_line_sink()(msg); }

bool SettingsPage::pull_busy() {
    if (!pull_running) return false;
    set_tier_info("A download is already running (" + pulling_model + "). Wait until it has finished.");
    return true;
}

void SettingsPage::apply_tier(const std::string& model_id, const std::string& tier_label) {
    app._set_setting(key::llm_model, model_id);
    app::TRANSCRIBE_CONFIG().set("llm_model", model_id);
    _upg_rec_model = model_id;
    platform::log_line("  LLM tier changed to: " + model_id + " (" + tier_label + ")");
    paint_tiers();
}

// ---- tier selection ----

void SettingsPage::_upg_select_tier(const std::string& model_id, const std::string& tier_label) {
    if (pull_busy()) return;
    auto ollama = find_runtime();
    if (!ollama) {
        std::string why;
        if (!services_.open_url(kOllamaDownloadPage, &why))
            platform::log_line("  ⚠ Nedladdningssidan kunde inte öppnas: " + why);
        set_tier_info("Install Ollama from the website, then select the speed again.");
        return;
    }
    // The tier applies once its model is there, so a failed pull keeps the old one.
    pull_running = true;
    pulling_model = model_id;
    auto ensure = ensure_fn();
    std::thread([gui = gui_, this, log = status_line_sink(), ensure, ollama = *ollama, model_id, tier_label] {
        try {
            ListResult l = ollama_list(ollama);
            const std::vector<std::string> listed = l.ran && l.exit_code == 0 ? l.models : std::vector<std::string>{};
            if (is_model_installed(listed, model_id)) {
                gui->post([this, model_id, tier_label] {
                    pull_running = false;
                    apply_tier(model_id, tier_label);
                    set_tier_info("");
                    after(100, [this] { _upg_refresh_status(); }, "status after tier");
                    refresh_model_row(200);
                });
                return;
            }
            gui->post([this, model_id, tier_label] {
                const std::string text = "Downloading " + tier_label + " model...";
                set_tier_info(text);
                if (_upg_tier_status.count(model_id))
                    app.tk().configure(_upg_tier_status.at(model_id), {"-text", "Downloading…", "-fg", _upg_tier_ytxt});
                show_progress(true);
                set_status(text);
            });
            if (std::string problem = ensure(ollama); !problem.empty()) throw std::runtime_error(problem);
            PullResult p = ollama_pull(ollama, model_id, [&log](const std::string& line) { log("  " + line); });
            if (!p.ok && p.exit_code < 0) throw std::runtime_error(p.error);
            gui->post([this, ok = p.ok, model_id, tier_label] {
                if (ok) {
                    apply_tier(model_id, tier_label);
                    set_tier_info("");
                    set_status(tier_label + " model ready!");
                    refresh_model_row(100);
                } else {
                    set_tier_info("Download failed. Try again.");
                    set_status("Download failed", true);
                }
            });
        } catch (const std::exception& e) {
            gui->post([this, msg = first60(e.what())] {
                set_tier_info("Error: " + msg);
                set_status("Error: " + msg, true);
            });
        }
        gui->post([this] {
            pull_running = false;
            pulling_model.clear();
            hide_bar();
            after(500, [this] { _upg_refresh_status(); }, "status after pull");
        });
    }).detach();
}

// ---- install of the recommended model ----

void SettingsPage::_upg_install_local_ai() {
    if (pull_busy()) return;
    const std::string model = _upg_rec_model;
    auto ollama = find_runtime();
    if (!ollama) {
        std::string why;
        if (!services_.open_url(kOllamaDownloadPage, &why))
            platform::log_line("  ⚠ Nedladdningssidan kunde inte öppnas: " + why);
        set_status(app._p("ai_install_ollama_first",
                          "Install Ollama from the website, restart the app, and press Install again."));
        show_progress(false);
        return;
    }
    pull_running = true;
    pulling_model = model;
    show_progress(true);
    set_status("Installing " + model + "...");
    auto ensure = ensure_fn();
    std::thread([gui = gui_, this, log = status_line_sink(), ensure, ollama = *ollama, model] {
        try {
            std::string problem = ensure(ollama);
            if (!problem.empty()) throw std::runtime_error(problem);
            PullResult p = ollama_pull(ollama, model, [&log](const std::string& line) { log("  " + line); });
            if (p.ok) {
                log("  " + model + " installed");
                gui->post([this] {
                    set_status("Model installed");
                    refresh_model_row(100);
                });
            } else if (p.exit_code >= 0) {
                gui->post([this, code = p.exit_code] {
                    set_status("Installation failed (code " + std::to_string(code) + ")", true);
                });
            } else {
                throw std::runtime_error(p.error);
            }
        } catch (const std::exception& e) {
            gui->post([this, msg = first60(e.what())] { set_status("Error: " + msg, true); });
        }
        gui->post([this] {
            pull_running = false;
            pulling_model.clear();
            hide_bar();
            after(500, [this] { _upg_refresh_status(); }, "status after install");
        });
    }).detach();
}

// ---- clean-up ----

void SettingsPage::_upg_cleanup_models() {
    const std::string active = active_model();
    const std::string family = model_family(active);
    auto ollama = find_runtime();
    if (!ollama) return;
    std::vector<std::string> remove;
    try {
        ListResult l = ollama_list(*ollama);
        if (!l.ran || l.exit_code != 0) return;
        for (const auto& m : l.models)
            if (model_family(m) != family) remove.push_back(m);
    } catch (...) {
        return;
    }
    if (remove.empty()) {
        const std::string text = "No unused models to remove.";
        set_tier_info(text);
        after(timings_.notice_ms, [this, text] {
            if (app.tk().get_var(_upg_tier_info_var) == text) set_tier_info("");
        }, "clean-up notice");
        return;
    }
    std::string names;
    for (const auto& m : remove) names += (names.empty() ? "" : ", ") + m;
    if (!app._ask_yes_no(app.root, "Clean up",
                         "Remove " + std::to_string(remove.size()) + " unused model(s)?\n\n" + names +
                             "\n\nThe active model will be kept."))
        return;
    set_tier_info("Cleaning up...");
    std::thread([gui = gui_, this, ollama = *ollama, remove] {
        for (const auto& m : remove) {
            try {
                ollama_stop(ollama, m);
                ollama_rm(ollama, m);
            } catch (...) {
                // The refreshes afterwards show what is still there.
            }
        }
        gui->post([this] {
            set_tier_info("");
            after(500, [this] { _upg_refresh_status(); }, "status after clean-up");
            refresh_model_row(600);
        });
    }).detach();
}

// ---- removal actions that no control offers ----

void SettingsPage::_upg_remove_local_ai() {
    const std::string model = _upg_rec_model;
    if (!app._ask_yes_no(app.root, app._p("ai_remove_title", "Remove local AI"),
                         app._p("ai_remove_msg",
                                "Remove AI model {model}?\n\nThis will free up disk space.\nThe Ollama application "
                                "will be kept (uninstall via system settings).",
                                {{"model", model}})))
        return;
    auto ollama = find_runtime();
    if (!ollama) return;
    show_progress(false);
    set_status("Removing model...");
    std::thread([gui = gui_, this, ollama = *ollama, model] {
        std::string text;
        bool ok = false;
        try {
            ollama_stop(ollama, model);
            ok = ollama_rm(ollama, model);
            text = ok ? "Model removed" : "Removal failed";
        } catch (const std::exception& e) {
            text = "❌ " + first60(e.what());
        }
        gui->post([this, ok, text] {
            set_status(text, !ok);
            if (ok) {
                refresh_model_row(100);
                app.tk().set_var(_upg_ai_var, "cloud");
            }
            after(ok ? 1500 : 4000, [this] { _upg_refresh_status(); }, "status after removal");
        });
    }).detach();
}

void SettingsPage::_upg_remove_ollama() { _upg_uninstall_ollama(); }

void SettingsPage::_upg_remove_extra_model(const std::string& model_id) {
    if (!app._ask_yes_no(app.root, app._p("ai_remove_title", "Remove model"),
                         app._p("ai_remove_extra_msg", "Remove {model}?", {{"model", model_id}})))
        return;
    auto ollama = find_runtime();
    if (!ollama) return;
    std::thread([gui = gui_, this, ollama = *ollama, model_id] {
        try {
            ollama_stop(ollama, model_id);
            ollama_rm(ollama, model_id);
        } catch (...) {
        }
        gui->post([this] {
            after(500, [this] { _upg_refresh_status(); }, "status after removal");
            refresh_model_row(600);
        });
    }).detach();
}

void SettingsPage::_upg_install_ollama() {
    std::string why;
    if (!services_.open_url(kOllamaDownloadPage, &why))
        platform::log_line("  ⚠ Nedladdningssidan kunde inte öppnas: " + why);
    _upg_log_msg("Opening the Ollama download page...");
    _upg_log_msg("Install, restart Ombrix, and open the Settings tab.");
}

void SettingsPage::_upg_uninstall_ollama() {
    // The runtime belongs to the system: its package manager removes it.
    services_.show_info("Remove Ollama",
                        "Ollama is a system application and is uninstalled the way it was installed: with the "
                        "system's package manager, or by the uninstall steps on Ollama's Linux download page.\n\n"
                        "Downloaded models stay in ~/.ollama until you remove them.\n\n"
                        "After uninstalling, restart Ombrix.");
}

}  // namespace omb::setup
