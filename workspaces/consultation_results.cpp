// The Consultation page's result list of a run of several models, its
// per-second status and abort, the sick-leave row and the referral panel.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/ui/glyphs.h"
#include "workspaces/buttons.h"
#include "workspaces/consultation_page.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace {

using Pad = std::vector<std::string>;
constexpr const char* kDefaultWebcertUrl = "https://webcert.intygstjanster.se/";

// An address that starts a browser on a secure page and nothing else.
bool is_https_address(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0 || url.size() == scheme.size()) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

std::size_t with_note(const std::vector<ModelResult>& results) {
    std::size_t n = 0;
    for (const auto& r : results) n += r.note.has_value();
    return n;
}

}  // namespace

// ---- panels ------------------------------------------------------------------------

void ConsultationPage::build_panels() {
    tk::Interp& tk = app.tk();
    // The sick-leave row.
    trans_dfa_frame = tk.widget("ttk::frame", lower_card.body, {});
    const std::string globe = app._icon("globe", 16);
    _webcert_btn = ui::ColorButton::create(tk, trans_dfa_frame,
        button_options(kWebcertLook, icon_label(globe, "globe", "Webcert Sick Leave"), globe,
                       [this] { _trans_open_webcert(); }));
    tk.call({"pack", _webcert_btn->path(), "-side", "left", "-pady", 4});
    const std::string hint = tk.widget("ttk::label", trans_dfa_frame,
        {"-text", "Opens certificate + copies DFA to clipboard", "-font", tk::Font{"Segoe UI", 8}});
    tk.call({"pack", hint, "-side", "left", "-padx", Pad{"8", "0"}});

    // The referral panel.
    trans_remiss_frame = tk.widget("ttk::labelframe", lower_card.body, {"-text", "Referral text", "-padding",
                                                                        Pad{"8", "4"}});
    const std::string row = tk.widget("ttk::frame", trans_remiss_frame, {});
    tk.call({"pack", row, "-fill", "x"});
    const std::string copy = app._icon("copy", 14);
    copy_remiss_btn = copy.empty()
        ? tk.widget("ttk::button", row, {"-text", ui::glyph("copy") + " Copy referral text"})
        : tk.widget("button", row, {"-image", copy, "-compound", "left", "-text", " Copy referral text",
                                    "-bg", "#EBE6DE", "-fg", "#2A231C", "-font", tk::Font{"Segoe UI", 10},
                                    "-relief", "flat", "-bd", 1, "-cursor", "hand2"});
    tk.configure(copy_remiss_btn, {"-command", tk.command([this](const std::vector<std::string>&) {
        _trans_copy_remiss();
        return std::string();
    }, "copy referral button", copy_remiss_btn)});
    tk.call({"pack", copy_remiss_btn, "-side", "left"});
    const std::string rhint = tk.widget("ttk::label", row, {"-text", "Select recipient in TC, then paste", "-font",
                                                            tk::Font{"Segoe UI", 8}});
    tk.call({"pack", rhint, "-side", "left", "-padx", Pad{"8", "0"}});
    trans_remiss_text = tk.widget("text", trans_remiss_frame,
        {"-wrap", "word", "-font", tk::Font{"Consolas", 10}, "-height", 6, "-undo", 1, "-relief", "solid", "-bd", 1,
         "-bg", "#FFFFFF", "-fg", "#3A5A8A"});
    tk.call({"pack", trans_remiss_text, "-fill", "x", "-pady", Pad{"4", "0"}});
}

void ConsultationPage::_trans_show_dfa(const std::string& funk, const std::string& akt) {
    _trans_dfa_funk = funk;
    _trans_dfa_akt = akt;
    if (_trans_dfa_visible) return;
    app.tk().call({"pack", trans_dfa_frame, "-fill", "x", "-pady", Pad{"6", "0"}, "-after", text_frame});
    _trans_dfa_visible = true;
}

void ConsultationPage::_trans_hide_dfa() {
    if (_trans_dfa_visible) app.tk().call({"pack", "forget", trans_dfa_frame});
    _trans_dfa_visible = false;
}

void ConsultationPage::_trans_show_remiss(const std::string& remiss) {
    tk::Interp& tk = app.tk();
    if (!_trans_remiss_visible) {
        tk.call({"pack", trans_remiss_frame, "-fill", "x", "-pady", Pad{"6", "0"}, "-after",
                 _trans_dfa_visible ? trans_dfa_frame : text_frame});
        _trans_remiss_visible = true;
    }
    tk.call({trans_remiss_text, "delete", "1.0", "end"});
    tk.call({trans_remiss_text, "insert", "1.0", remiss});
    tk.call({trans_remiss_text, "edit", "reset"});
}

void ConsultationPage::_trans_hide_remiss() {
    if (_trans_remiss_visible) app.tk().call({"pack", "forget", trans_remiss_frame});
    _trans_remiss_visible = false;
}

void ConsultationPage::_trans_copy_remiss() {
    const std::string s = strip(app.tk().call({trans_remiss_text, "get", "1.0", "end-1c"}));
    if (s.empty()) {
        set_status("No referral text to copy");
        return;
    }
    copy_to_clipboard(s);
    set_status("Referral text copied to clipboard");
}

std::string ConsultationPage::webcert_url() const {
    return app.data().setting_text(app::settings_key::webcert_url, kDefaultWebcertUrl);
}

void ConsultationPage::_trans_open_webcert() {
    const std::string clip = webcert_clipboard_text(_trans_dfa_funk, _trans_dfa_akt);
    if (!clip.empty()) copy_to_clipboard(clip);
    const std::string url = webcert_url();
    std::string why;
    if (!is_https_address(url)) why = "only https:// addresses are opened";
    else if (!services.open_url(url, &why)) {
        if (why.empty()) why = "the browser could not be started";
    } else {
        why.clear();
    }
    if (!why.empty()) {
        set_status("Could not open Webcert: " + why);
        return;
    }
    set_status(clip.empty() ? "Webcert Sick Leave opened"
                            : "Webcert Sick Leave opened \u2014 DFA text in clipboard (Ctrl+V in fields)");
}

void ConsultationPage::follow_active_note(const NoteParts& parts) {
    if (!parts.funk.empty() || !parts.akt.empty()) _trans_show_dfa(parts.funk, parts.akt);
    else _trans_hide_dfa();
    if (!parts.remiss.empty()) _trans_show_remiss(parts.remiss);
    else _trans_hide_remiss();
}

// ---- results of several models ---------------------------------------------------

void ConsultationPage::_trans_render_multi_results() {
    if (_trans_multi_results.empty()) return;
    tk::Interp& tk = app.tk();
    tk.call({text, "delete", "1.0", "end"});
    if (!raw_text.empty() && strip(tk.call({raw_text, "get", "1.0", "end-1c"})).empty() && !_trans_raw_text.empty())
        tk.call({raw_text, "insert", "1.0", _trans_raw_text});
    // Tags of an earlier, longer list must not stay clickable.
    const std::string names = tk.call({text, "tag", "names"});
    const int n_tags = std::stoi(tk.call({"llength", names}));
    for (int t = 0; t < n_tags; ++t) {
        const std::string tag = tk.call({"lindex", names, t});
        if (tag.rfind("hdr_", 0) == 0) tk.call({text, "tag", "delete", tag});
    }
    const tk::Font head{"Consolas", 10, true};
    tk.call({text, "tag", "configure", "header", "-foreground", "#8A8278", "-font", head});
    tk.call({text, "tag", "configure", "header_active", "-foreground", "#4a4", "-font", head});
    for (std::size_t i = 0; i < _trans_multi_results.size(); ++i) {
        const ModelResult& r = _trans_multi_results[i];
        const bool active = i == _trans_active_model_idx && r.note.has_value();
        const std::string tag = "hdr_" + std::to_string(i);
        const std::string start = tk.call({text, "index", "end-1c"});
        tk.call({text, "insert", "end", result_header_line(i, active, r.seconds) + "\n"});
        tk.call({text, "tag", "add", tag, start, "end-1c"});
        tk.call({text, "tag", "add", active ? "header_active" : "header", start, "end-1c"});
        tk.call({text, "tag", "bind", tag, "<Button-1>", header_click_cmd_ + " " + std::to_string(i)});
        tk.call({text, "tag", "bind", tag, "<Enter>", header_enter_cmd_});
        tk.call({text, "tag", "bind", tag, "<Leave>", header_leave_cmd_});
        tk.call({text, "insert", "end", "\n" + r.display + "\n\n\n"});
    }
    tk.call({text, "edit", "reset"});
}

void ConsultationPage::_trans_on_header_click(std::size_t i) {
    if (i >= _trans_multi_results.size() || !_trans_multi_results[i].note) return;
    _trans_active_model_idx = i;
    const NoteParts parts = split_note(*_trans_multi_results[i].note);
    _trans_journal = parts.journal;
    _trans_render_multi_results();
    follow_active_note(parts);
    set_status(std::to_string(with_note(_trans_multi_results)) + "/" + std::to_string(_trans_multi_results.size()) +
               " models. Active: " + _trans_multi_results[i].model);
}

void ConsultationPage::_trans_show_multi_results(bool after_recording) {
    try {
        _hide_progress();
        _trans_render_multi_results();
        const std::size_t n = with_note(_trans_multi_results), m = _trans_multi_results.size();
        NoteParts parts;
        const ModelResult* active =
            _trans_active_model_idx < m ? &_trans_multi_results[_trans_active_model_idx] : nullptr;
        // Only a result with a note is ever active: with none, no header is marked.
        if (active && active->note) parts = split_note(*active->note);
        std::string s = std::to_string(n) + "/" + std::to_string(m) + " models. ";
        if (after_recording) {
            s += "Click header to select.";
            if (!parts.funk.empty() || !parts.akt.empty()) s += " | Sick leave certificate";
            if (!parts.remiss.empty()) s += " | Referral";
            if (parts.actions > 0) s += " | " + std::to_string(parts.actions) + " action(s)";
        } else {
            s += "Active: " + (active ? active->model : std::string("?"));
        }
        set_status(s);
        _show_done();
        _show_transcript_done();
        follow_active_note(parts);
    } catch (const std::exception& e) {
        // A failed Tk call's message quotes the call, which may hold note text.
        const bool tk_call = dynamic_cast<const tk::TkError*>(&e) != nullptr;
        std::cerr << "  \u274C _update_ui (" << (after_recording ? "rec" : "import")
                  << " multi) kraschade: " << (tk_call ? "a Tk call failed" : e.what()) << std::endl;
    }
}

void ConsultationPage::_trans_llm_tick() {
    if (!_trans_llm_timer_running) return;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - _trans_llm_timer_start).count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "Processing... (%d/%d) \u2014 %.0fs", _trans_llm_timer_idx.load() + 1,
                  _trans_llm_timer_total.load(), std::floor(secs));
    set_status(buf);
    tick_scheduled_ = true;
    app.tk().after(1000, [this] {
        tick_scheduled_ = false;
        _trans_llm_tick();
    }, "model status tick");
}

void ConsultationPage::_trans_abort_llm() {
    _trans_llm_abort = true;
    _trans_llm_timer_running = false;
    _show_start_btn();
    set_status("Aborting...");
}

}  // namespace omb::workspaces
