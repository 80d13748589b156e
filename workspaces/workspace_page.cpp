#include "workspaces/workspace_page.h"

#include <iostream>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/ui/glyphs.h"
#include "platform/url_opener.h"
#include "tk/fonts.h"
#include "workspaces/buttons.h"
#include "workspaces/language_controls.h"
#include "workspaces/mic_choice.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace {

using Pad = std::vector<std::string>;
constexpr const char* kMuted = "#8A8278";

}  // namespace

WorkspacePage::WorkspacePage(app::OmbrixApp& app, PageKind kind, WorkspaceServices services)
    : Page(app), spec(page_spec(kind)), services(std::move(services)) {
    if (!this->services.open_url) this->services.open_url = [](const std::string& url, std::string* why) {
        return platform::open_url(url, why);
    };
    start_or_stop_recording = [this] { record_toggle(); };
}

void WorkspacePage::build(const std::string& page) {
    frame = page;
    tk::Interp& tk = app.tk();
    engine_loaded = app::has_transcribe();
    audio_var = "::omb_" + spec.prefix + "_audio_device";
    tk.set_var(spec.status_var, app._p("ready_to_record", "Ready to record"));
    build_button_row();
    // 3. Status row; the banner shows under it.
    status_row = tk.widget("frame", frame, {"-bg", app._t_bg});
    tk.call({"pack", status_row, "-fill", "x", "-pady", Pad{"0", "4"}});
    const std::string max_label = tk.widget("label", status_row,
        {"-text", app._p("max_recording_label", "Max recording length: {min} min",
                         {{"min", kMaxRecordingSeconds / 60}}),
         "-font", tk::Font{"Segoe UI", 9}, "-fg", kMuted, "-bg", app._t_bg});
    tk.call({"pack", max_label, "-side", "right"});
    app._status_rows[spec.prefix] = status_row;
    // 4. Activity banner, hidden.
    banner = app._create_progress_banner(frame, spec.prefix);
    build_cards();
    build_bottom_row();
    build_extras();
    _populate_audio_devices();
    if (engine_loaded && build_watch_folder) build_watch_folder();
}

std::shared_ptr<ui::ColorButton> WorkspacePage::source_button(const std::string& parent, const std::string& label,
                                                              const std::string& icon, std::function<void()> cmd) {
    return ui::ColorButton::create(app.tk(), parent,
                                   button_options(kPlainRowLook, " " + label, app._icon(icon, 20), std::move(cmd)));
}

void WorkspacePage::build_button_row() {
    tk::Interp& tk = app.tk();
    // 1. A row of fixed height; the record slot of fixed width.
    button_row = tk.widget("frame", frame, {"-bg", app._t_bg, "-height", 36});
    tk.call({"pack", "propagate", button_row, 0});
    tk.call({"pack", button_row, "-fill", "x", "-pady", Pad{"4", "6"}});
    rec_slot = tk.widget("frame", button_row, {"-bg", app._t_bg, "-width", 180, "-height", 36});
    tk.call({"pack", "propagate", rec_slot, 0});
    tk.call({"pack", rec_slot, "-side", "left", "-fill", "y"});
    auto slot_button = [&](const std::string& label, const std::string& icon, const char* bg, const char* hover) {
        ui::ColorButtonOptions o;
        o.text = label;
        o.image = app._icon(icon, 20);
        o.bg = bg;
        o.activebackground = hover;
        o.fg = "#FFFFFF";
        o.font = tk::Font{"Segoe UI", 11, true};
        o.padx = 16;
        o.pady = 6;
        o.command = [this] { _toggle_recording(); };
        return ui::ColorButton::create(tk, rec_slot, o);
    };
    rec_btn = slot_button(" " + app._p("record_btn", "Start recording"), "mic_white", "#3a8a3a", "#4aaa4a");
    stop_btn = slot_button(" Stop", "stop_button", "#c44a4a", "#dd5a5a");
    tk.call({"pack", rec_btn->path(), "-fill", "both", "-expand", 1});
    if (engine_loaded) {
        import_btn = source_button(button_row, app._p("import_audio_btn", "Import audio"), "folder_import", [this] {
            if (import_audio) import_audio();
        });
        tk.call({"pack", import_btn->path(), "-side", "left", "-padx", Pad{"10", "0"}});
        wf_toggle_btn = source_button(button_row, "Watch folder", "folder", [this] {
            if (toggle_watch_folder) toggle_watch_folder();
        });
        tk.call({"pack", wf_toggle_btn->path(), "-side", "left", "-padx", Pad{"10", "0"}});
        // The watch-folder module opens under this anchor.
        wf_anchor = tk.widget("frame", frame, {"-bg", app._t_bg, "-height", 0});
        tk.call({"pack", wf_anchor, "-fill", "x", "-after", button_row});
    }
    audio_combo = app._make_mic_selector(button_row, audio_var);
    audio_combo->_on_change = [this] { on_audio_device_change(); };
    tk.call({"pack", audio_combo->path(), "-side", "left", "-padx", Pad{"10", "0"}});
}

std::string WorkspacePage::make_box(const std::string& parent, int lines, bool undo) {
    tk::Interp& tk = app.tk();
    const std::string box = tk.widget("text", parent,
        {"-wrap", "word", "-font", tk::Font{"Segoe UI", 12}, "-height", lines, "-undo", undo ? 1 : 0, "-bd", 0,
         "-highlightthickness", 0, "-bg", app._t_card, "-fg", app._t_fg});
    const std::string sb = tk.widget("ttk::scrollbar", parent, {"-orient", "vertical", "-command", box + " yview"});
    tk.call({box, "configure", "-yscrollcommand", sb + " set"});
    tk.call({"pack", sb, "-side", "right", "-fill", "y"});
    tk.call({"pack", box, "-side", "left", "-fill", "both", "-expand", 1});
    return box;
}

void WorkspacePage::pack_upper_card() {
    std::vector<tk::Arg> words = {"pack", upper_card->outer, "-fill", "both", "-expand", 1, "-padx", 4,
                                  "-pady", Pad{"4", "6"}};
    if (!lower_card.outer.empty() && app.tk().call({"winfo", "manager", lower_card.outer}) == "pack") {
        words.push_back("-before");
        words.push_back(lower_card.outer);
    }
    app.tk().call(words);
}

void WorkspacePage::build_cards() {
    tk::Interp& tk = app.tk();
    auto done = [&](const std::string& header) {
        return tk.widget("label", header, {"-text", "Done", "-font", tk::Font{"Segoe UI", 13, true},
                                           "-fg", "#6EA87A", "-bg", app._t_card});
    };
    auto options = [&](const CardSpec& c) {
        ui::CardOptions o;
        o.header_icon_name = c.icon;
        o.header_fallback = tk::drawable_or(c.icon_fallback, "");
        return o;
    };
    // 5. Transcript card.
    if (spec.upper) {
        ui::CardOptions uo = options(*spec.upper);
        uo.right_widgets_fn = [this](const std::string& header) { build_language_controls(app, spec.prefix, header); };
        upper_card = app._make_card(frame, app._p(spec.upper->title_key, spec.upper->title_fallback), uo);
        pack_upper_card();
        raw_text = make_box(upper_card->body, 6, false);
        if (spec.upper_done_label) transcript_done_label = done(upper_card->header);
    }
    // 7. Result card; its header's right side from the right edge leftwards.
    ui::CardOptions o = options(spec.result);
    o.right_widgets_fn = [this, &tk](const std::string& header) {
        if (spec.has_maximize) {
            const std::string img = app._icon("dots_menu", 18);
            maximize_btn = img.empty()
                ? tk.widget("label", header, {"-text", ui::glyph("dots"), "-font", tk::Font{"Segoe UI", 14},
                                              "-fg", kMuted, "-bg", app._t_card, "-cursor", "hand2"})
                : tk.widget("label", header, {"-image", img, "-bg", app._t_card, "-cursor", "hand2"});
            tk.bind(maximize_btn, "<Button-1>", [this](const tk::Event&) {
                _toggle_maximize();
                return true;
            }, tk::BindMode::replace, "maximize toggle");
            tk.call({"pack", maximize_btn, "-side", "right"});
            if (!spec.maximize_tooltip_fallback.empty())
                app._add_tooltip(maximize_btn, app._p("maximize_tooltip", spec.maximize_tooltip_fallback));
        }
        build_result_header_extras(header);
        // A page with one card keeps its language controls there.
        if (!spec.upper) build_language_controls(app, spec.prefix, header);
    };
    lower_card = app._make_card(frame, app._p(spec.result.title_key, spec.result.title_fallback), o);
    tk.call({"pack", lower_card.outer, "-fill", "both", "-expand", 1, "-padx", 4, "-pady",
             Pad{std::to_string(spec.result_top_pad), "6"}});
    text_frame = tk.widget("frame", lower_card.body, {"-bg", app._t_card});
    tk.call({"pack", text_frame, "-fill", "both", "-expand", 1});
    text = make_box(text_frame, 8, spec.result_undo);
    done_label = done(lower_card.header);
}

void WorkspacePage::build_bottom_row() {
    tk::Interp& tk = app.tk();
    // 8. From the right edge leftwards: Save, Copy, Clear all.
    const std::string row = tk.widget("frame", frame, {"-bg", app._t_bg});
    tk.call({"pack", row, "-fill", "x", "-padx", 4, "-pady", Pad{"0", "4"}});
    auto make = [&](const ButtonLook& look, std::string label, const std::string& img, std::function<void()> cmd) {
        return ui::ColorButton::create(tk, row, button_options(look, std::move(label), img, std::move(cmd)));
    };
    const std::string save_img = app._icon("save_button", 18);
    save_btn = make(kSaveLook, icon_label(save_img, "save", "Save"), save_img, [this] { _save(); });
    const std::string copy_img = app._icon("copy_button", 18);
    copy_btn = make(kPlainSmallLook, icon_label(copy_img, "copy", "Copy"), copy_img, [this] { _copy_all(); });
    clear_btn = make(kPlainSmallLook, "Clear all", "", [this] { _clear_all(); });
    tk.call({"pack", save_btn->path(), "-side", "right"});
    tk.call({"pack", copy_btn->path(), "-side", "right", "-padx", Pad{"0", "8"}});
    tk.call({"pack", clear_btn->path(), "-side", "right", "-padx", Pad{"0", "8"}});
}

// ---- microphone ----------------------------------------------------------------

std::string WorkspacePage::consultation_entry() {
    auto* trans = dynamic_cast<WorkspacePage*>(app.page(0));
    return trans && trans != this && !trans->audio_var.empty() ? app.tk().get_var(trans->audio_var) : std::string();
}

void WorkspacePage::_populate_audio_devices() {
    std::vector<engine::AudioDevice> devices;
    if (engine_loaded)
        devices = services.list_audio_devices ? services.list_audio_devices() : engine::list_audio_devices();
    MicPreference prefer;
    if (spec.remembers_microphone) {
        prefer.saved_name = app.data().setting_text(app::settings_key::audio_device_name);
    } else {
        prefer.shown_entry = consultation_entry();
    }
    MicChoice c = choose_microphone(engine_loaded, devices, prefer);
    audio_devices = std::move(c.devices);
    app.tk().set_var(audio_var, c.entries[c.selected]);
    audio_combo->configure_values(std::move(c.entries));
}

std::optional<int> WorkspacePage::_get_selected_audio_device() const {
    const int pos = audio_combo ? audio_combo->current() : -1;
    if (pos < 0 || pos >= static_cast<int>(audio_devices.size())) return std::nullopt;
    return audio_devices[static_cast<std::size_t>(pos)].index;
}

// ---- slot and locks ----------------------------------------------------------

void WorkspacePage::_toggle_recording() {
    if (!engine_loaded) {
        app._show_warning(app.root, "Not available",
                          "Transcription not available.\n\nInstall the speech engine's components "
                          "(the speech model and the audio libraries) and start the program again.");
        return;
    }
    if (start_or_stop_recording) start_or_stop_recording();
}

void WorkspacePage::_show_stop_btn() {
    app.tk().call({"pack", "forget", rec_btn->path()});
    app.tk().call({"pack", stop_btn->path(), "-fill", "both", "-expand", 1});
}

void WorkspacePage::_show_start_btn() {
    app.tk().call({"pack", "forget", stop_btn->path()});
    app.tk().call({"pack", rec_btn->path(), "-fill", "both", "-expand", 1});
}

ui::ColorButton* WorkspacePage::button_of(Source s) const {
    switch (s) {
    case Source::recording: return rec_btn.get();
    case Source::import: return import_btn.get();
    case Source::watchfolder: return wf_toggle_btn.get();
    }
    return nullptr;
}

void WorkspacePage::_lock_other_btns(Source source) {
    std::vector<ui::ColorButton*> taken;
    for (Source s : {Source::import, Source::watchfolder, Source::recording})
        if (s != source)
            if (ui::ColorButton* b = button_of(s)) {
                locks.lock(*b, app._get_lock_icon(20));
                taken.push_back(b);
            }
    held_[source].push_back(std::move(taken));
}

void WorkspacePage::_unlock_all_btns(Source source) {
    auto it = held_.find(source);
    if (it == held_.end() || it->second.empty()) return;
    for (ui::ColorButton* b : it->second.back()) locks.unlock(*b);
    it->second.pop_back();
}

// ---- banner, maximize ----------------------------------------------------------

void WorkspacePage::_show_progress(const std::string& phase, double pct, const std::string& time) {
    app._generic_show_progress(spec.prefix, phase, pct, time, spec.page_index);
}

void WorkspacePage::_hide_progress() { app._generic_hide_progress(spec.prefix, spec.page_index); }

void WorkspacePage::_toggle_maximize() {
    if (!upper_card) return;
    if (!maximized) {
        app.tk().call({"pack", "forget", upper_card->outer});
        maximized = true;
    } else {
        pack_upper_card();
        maximized = false;
    }
}

// ---- status, Copy, Save, Clear all ---------------------------------------------

void WorkspacePage::set_status(const std::string& s) {
    app.tk().set_var(spec.status_var, s);
    auto it = app._progress_banners.find(spec.prefix);
    if (it != app._progress_banners.end() && it->second.progress_visible) app._generic_redraw_banner(spec.prefix);
}

std::string WorkspacePage::status() const { return app.tk().get_var(spec.status_var); }

void WorkspacePage::copy_to_clipboard(const std::string& s) {
    app.tk().call({"clipboard", "clear"});
    app.tk().call({"clipboard", "append", "--", s});
}

void WorkspacePage::_copy_all() {
    const std::string s = strip(app.tk().call({text, "get", "1.0", "end-1c"}));
    if (s.empty()) return;
    copy_to_clipboard(s);
    set_status("Copied to clipboard");
}

void WorkspacePage::_save() { app._save_text_to_docx(text, spec.save_base_name); }

void WorkspacePage::_clear_all() {
    if (!raw_text.empty()) app.tk().call({raw_text, "delete", "1.0", "end"});
    app.tk().call({text, "delete", "1.0", "end"});
    // Undo must not bring a cleared note back without its copy labels.
    app.tk().call({text, "edit", "reset"});
    set_status("Ready");
    _hide_transcript_done();
    app.tk().call({"pack", "forget", done_label});
}

void WorkspacePage::_show_transcript_done() {
    if (transcript_done_label.empty()) return;
    app.tk().call({"pack", transcript_done_label, "-side", "left", "-padx", Pad{"6", "0"}, "-after",
                   upper_card->title});
}

void WorkspacePage::_hide_transcript_done() {
    if (!transcript_done_label.empty()) app.tk().call({"pack", "forget", transcript_done_label});
}

void WorkspacePage::_show_done() {
    app.tk().call({"pack", done_label, "-side", "left", "-padx", Pad{"6", "0"}, "-after", lower_card.title});
}

}  // namespace omb::workspaces
