// The Consultation page's build additions, its microphone memory, the note
// view with its copy labels, Copy, the parse-back and the format dropdown.
#include "workspaces/consultation_page.h"

#include <iostream>

#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/model_row_hooks.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/transcription_language.h"
#include "app/ui/glyphs.h"
#include "engine/notes/omb_formats.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace key = omb::app::settings_key;

ConsultationPage::ConsultationPage(app::OmbrixApp& app, WorkspaceServices services)
    : WorkspacePage(app, PageKind::consultation, std::move(services)) {}

ConsultationPage::~ConsultationPage() {
    app::model_row_hooks().refresh_model_row = nullptr;
    wait_for_workers(30);
}

void ConsultationPage::on_audio_device_change() {
    const int pos = audio_combo->current();
    if (pos < 0 || pos >= static_cast<int>(audio_devices.size())) return;
    const engine::AudioDevice& d = audio_devices[static_cast<std::size_t>(pos)];
    app._set_setting(key::audio_device_name, d.name);
    app._set_setting(key::audio_device_index, d.index);
    std::cout << "  Mikrofon vald: " << d.name << " (index " << d.index << ")" << std::endl;
}

void ConsultationPage::build_result_header_extras(const std::string& header) {
    if (!app::HAS_FORMATS) return;
    tk::Interp& tk = app.tk();
    auto choices = std::make_shared<ui::Choices>();
    for (const auto& id : engine::get_format_ids()) choices->emplace_back(id, engine::get_format_name(id));
    // The saved format; an unknown one shows the catalogue's fall-back.
    std::string id = app.data().setting_text(key::journal_format);
    if (id.empty())
        id = app::engine_hooks().default_format ? app::engine_hooks().default_format(app::APP_LANG)
                                                : engine::get_default_format(app::APP_LANG);
    tk.set_var(_trans_fmt_var, engine::get_format_name(engine::get_format(id).id));
    ui::DropdownOptions o;
    o.command = [this](const std::string& picked) { _switch_format(picked); };
    o.bg = "#FFFFFF";
    o.fg = "#4A4340";
    o.font = tk::Font{"Segoe UI", 10};
    fmt_dropdown = app._make_dropdown(header, _trans_fmt_var, choices, o);
    tk.call({"pack", fmt_dropdown->path(), "-side", "right", "-padx", std::vector<std::string>{"0", "6"}});
}

void ConsultationPage::_switch_format(const std::string& id) {
    app._set_setting(key::journal_format, id);
    app.tk().set_var(_trans_fmt_var, engine::get_format_name(id));
    if (sync_settings_format) sync_settings_format(id);
    if (engine_loaded && app::engine_hooks().set_journal_format) app::engine_hooks().set_journal_format(id);
}

void ConsultationPage::build_extras() {
    tk::Interp& tk = app.tk();
    build_panels();
    if (engine_loaded) {
        // The model checkboxes, left of the recording limit.
        _trans_llm_frame = tk.widget("frame", status_row, {"-bg", app._t_bg});
        const std::string llm = tk.widget("label", _trans_llm_frame, {"-text", "LLM:", "-font",
                                          tk::Font{"Segoe UI", 8}, "-fg", "#8A8278", "-bg", app._t_bg});
        tk.call({"pack", llm, "-side", "left"});
        _show_raw_frame = tk.widget("frame", _trans_llm_frame, {"-bg", app._t_bg});
        tk.call({"pack", _trans_llm_frame, "-side", "right", "-padx", std::vector<std::string>{"0", "12"}});
        if (services.engine) {
            app::model_row_hooks().refresh_model_row = [this] {
                app.tk().post([this] { _upg_refresh_journal_models(); });
            };
            if (app._get_ai_consent() == "cloud") _upg_rebuild_llm_checkboxes({});
            app.tk().after(500, [this] { _upg_refresh_journal_models(); }, "model row refresh");
        }
        // The shared speech model loads in the background once start-up has
        // applied the saved language.
        app::TranscriptionLangState& langs = app::lang_state(app);
        langs.preload_started = true;
        langs.preload->start();
    } else {
        warning_label = tk.widget("label", frame,
            {"-text", ui::glyph("warning") + " omb_transcribe saknas eller beroenden ej installerade",
             "-fg", "#A05A2C", "-bg", app._t_bg, "-font", tk::Font{"Segoe UI", 9}});
        tk.call({"pack", warning_label, "-fill", "x", "-pady", std::vector<std::string>{"0", "4"}});
    }
    // Clicks on a result's header line; the index is this program's own number.
    header_click_cmd_ = tk.command([this](const std::vector<std::string>& args) {
        if (!args.empty()) _trans_on_header_click(static_cast<std::size_t>(std::stoul(args[0])));
        return std::string();
    }, "result header click", text);
    header_enter_cmd_ = tk.command([this](const std::vector<std::string>&) {
        app.tk().configure(text, {"-cursor", "hand2"});
        return std::string();
    }, "result header enter", text);
    header_leave_cmd_ = tk.command([this](const std::vector<std::string>&) {
        app.tk().configure(text, {"-cursor", "xterm"});
        return std::string();
    }, "result header leave", text);
}

// ---- note view -------------------------------------------------------------------

std::string ConsultationPage::copy_image() {
    if (!copy_ico_looked_up_) {
        copy_ico_ = app._icon("copy_heading", 16);
        copy_ico_looked_up_ = true;
    }
    return copy_ico_;
}

void ConsultationPage::_trans_render_journal(const engine::Note& note) {
    tk::Interp& tk = app.tk();
    tk.call({text, "delete", "1.0", "end"});
    tk.call({text, "tag", "configure", "_jh_heading", "-foreground", "#2A231C", "-font",
             tk::Font{"Segoe UI", 12, true}});
    copy_labels.clear();
    const std::string img = copy_image();
    for (const std::string& h : shown_headings(note)) {
        tk.call({text, "insert", "end", h, "_jh_heading"});
        const std::string label = img.empty()
            ? tk.widget("label", text, {"-text", ui::glyph("copy"), "-fg", "#8A8278", "-font",
                                        tk::Font{"Segoe UI", 10}, "-bg", "#FFFFFF", "-bd", 0, "-cursor", "hand2"})
            : tk.widget("label", text, {"-image", img, "-bg", "#FFFFFF", "-bd", 0, "-cursor", "hand2"});
        tk.bind(label, "<Button-1>", [this, label, h](const tk::Event&) {
            _trans_copy_heading(label, h);
            return true;
        }, tk::BindMode::replace, "heading copy label");
        tk.call({text, "window", "create", "end", "-window", label, "-padx", 8});
        copy_labels.push_back(label);
        tk.call({text, "insert", "end", "\n" + heading_text(note, h) + "\n\n"});
    }
    // One line end after the last text.
    if (tk.call({text, "get", "end-2c", "end-1c"}) == "\n") tk.call({text, "delete", "end-2c"});
    tk.call({text, "edit", "reset"});
}

void ConsultationPage::_trans_copy_heading(const std::string& label, const std::string& heading) {
    tk::Interp& tk = app.tk();
    std::string at;
    if (!tk.try_call({text, "index", label}, &at)) return;  // its line was deleted
    // The text runs from the line after the label to the next label's line.
    std::string until = "end-1c";
    for (const std::string& other : copy_labels) {
        std::string pos;
        if (other == label || !tk.try_call({text, "index", other}, &pos)) continue;
        if (tk.call({text, "compare", pos, ">", at}) == "1" &&
            (until == "end-1c" || tk.call({text, "compare", pos, "<", until}) == "1"))
            until = pos;
    }
    const std::string from = at + " lineend +1c";
    const std::string stop = until == "end-1c" ? until : until + " linestart";
    std::string body;
    if (tk.call({text, "compare", from, "<", stop}) == "1") body = tk.call({text, "get", from, stop});
    body = strip(body);
    if (body.empty()) return;
    copy_to_clipboard(body);
    set_status(heading + " copied");
}

void ConsultationPage::_copy_all() {
    const std::string s = copy_all_text(app.tk().call({text, "get", "1.0", "end-1c"}), _trans_dfa_visible,
                                        _trans_dfa_funk, _trans_dfa_akt);
    if (s.empty()) return;
    copy_to_clipboard(s);
    set_status("Copied to clipboard");
}

engine::Note ConsultationPage::_trans_parse_edited_text() {
    return parse_note_text(app.tk().call({text, "get", "1.0", "end-1c"}));
}

void ConsultationPage::_trans_update_heading_buttons() {
    if (!_trans_journal.empty()) _trans_render_journal(_trans_journal);
}

void ConsultationPage::_trans_set_placeholder() {
    app.tk().call({text, "delete", "1.0", "end"});
    app.tk().call({text, "edit", "reset"});
}

void ConsultationPage::_trans_clear() {
    _trans_journal = engine::Note::object();
    _trans_multi_results.clear();
    _trans_dfa_funk.clear();
    _trans_dfa_akt.clear();
    if (!raw_text.empty()) app.tk().call({raw_text, "delete", "1.0", "end"});
    _trans_set_placeholder();
    _trans_hide_dfa();
    _trans_hide_remiss();
    app.tk().call({"pack", "forget", done_label});
    _hide_progress();
    set_status("Ready");
}

}  // namespace omb::workspaces
