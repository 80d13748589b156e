#include "setup/trans_lang_card.h"

#include "app/engine_loader.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/transcription_language.h"
#include "engine/hub_transport.h"
#include "engine/whisper/hf_hub.h"
#include "lang/omb_lang.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"
#include "setup/bg_whisper_download.h"
#include "setup/fixer_progress.h"
#include "setup/model_jobs.h"
#include "setup/settings_page.h"
#include "setup/speech_models.h"

#include <algorithm>
#include <thread>

namespace omb::setup {
namespace fs = std::filesystem;
using tk::Font;
using ojson = nlohmann::ordered_json;

namespace {

struct Lang {
    std::string code, name, model;
    ojson pack;
};

class Card : public std::enable_shared_from_this<Card> {
public:
    Card(app::OmbrixApp& a, std::string slot, TransLangCardSeams s)
        : app(a), slot_(std::move(slot)), seams_(std::move(s)), gui_(std::make_shared<GuiLink>(&a.tk())) {
        if (seams_.cache_root.empty()) seams_.cache_root = whisper::hf::default_cache_dir();
        if (!seams_.download)
            seams_.download = [](const fs::path& root, const std::string& repo) {
                whisper::hf::DownloadOptions o;
                o.transport = &engine::hub_transport();
                o.cache_dir = root;
                whisper::hf::ensure_runtime_files(repo, o);
            };
        if (!seams_.confirm)
            seams_.confirm = [this](const std::string& title, const std::string& message) {
                return app.tk().call({"tk_messageBox", "-parent", app.root, "-type", "yesno", "-icon", "question",
                                      "-title", title, "-message", message}) == "yes";
            };
    }
    ~Card() { gui_->cut(); }

    void build();
    void select(const std::string& code);
    TransLangCardView view() const {
        return {combo_, download_btn_, installed_lbl_, status_var_, warning_var_, list_};
    }

private:
    const Lang* selected() {
        const std::string cur = app.tk().call({combo_, "current"});
        const int i = cur.empty() ? -1 : std::stoi(cur);
        return i >= 0 && i < static_cast<int>(langs_.size()) ? &langs_[i] : nullptr;
    }
    bool installed(const std::string& model) { return is_speech_model_installed(listed_, model); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& l : langs_) out.push_back(installed(l.model) ? l.name + " (installed)" : l.name);
        return out;
    }
    bool bg_active_for(const std::string& model) {
        const auto& bg = app._bg_whisper_download;
        return bg.active && !bg.done && !model.empty() && bg.model == model;
    }
    void show_progress(const std::string& text) {
        app.tk().set_var(status_var_, text);
        app.tk().call({"pack", progress_, "-after", row_, "-fill", "x", "-pady", std::vector<std::string>{"4", "0"}});
        app.tk().call({pbar_, "start", 15});
    }
    void end_progress(const std::string& text) {
        app.tk().call({pbar_, "stop"});
        app.tk().set_var(status_var_, text);
    }
    void on_select();
    void refresh();
    void download();
    void uninstall(const std::string& id);
    void poll_bg();

    app::OmbrixApp& app;
    std::string slot_;
    TransLangCardSeams seams_;
    std::shared_ptr<GuiLink> gui_;
    std::vector<Lang> langs_;
    std::vector<InstalledSpeechModel> listed_;
    std::string combo_, row_, download_btn_, installed_lbl_, progress_, status_var_, pbar_, warning_var_, list_, inner_;
    std::string current_code_;  // the language of the last switch or the saved one
    bool downloading_ = false;
};

void Card::build() {
    tk::Interp& tk = app.tk();
    ui::CardOptions o;
    o.header_icon_name = "globe";
    o.header_fallback = "🌍";
    o.card_bg = "#FFFFFF";
    o.shadow_bg = "#D4D0C8";
    o.border_color = "#E8E3DB";
    o.show_separator = false;
    ui::Card c = app._make_card(slot_, app._p("trans_lang_section", "Transcription language"), o);
    tk.call({"pack", c.outer, "-fill", "x", "-padx", 4, "-pady", std::vector<std::string>{"0", "8"}});
    const std::string body = c.body;

    current_code_ = app.data().setting_text(app::settings_key::transcription_language, app::APP_LANG);
    for (const lang::LanguageEntry& e : lang::get_available_languages()) {
        Lang l{e.code, e.name.empty() ? e.code : e.name, "", ojson::object()};
        if (lang::Pack p = lang::LANGUAGES().get(e.code)) {
            l.pack = *p;
            if (auto it = p->find("name"); it != p->end() && it->is_string() && !it->get<std::string>().empty())
                l.name = *it;
            if (auto it = p->find("whisper_model"); it != p->end() && it->is_string()) l.model = *it;
        }
        langs_.push_back(std::move(l));
    }
    std::stable_sort(langs_.begin(), langs_.end(),
                     [](const Lang& a, const Lang& b) { return utf8_lower(a.name) < utf8_lower(b.name); });
    listed_ = list_installed_whisper(seams_.cache_root);

    const std::string bg = "#FFFFFF";
    tk.call({"pack", tk.widget("label", body, {"-text", app._p("trans_lang_info",
        "Choose the spoken language(s) in your consultations. Selecting a new language requires download and "
        "installation of language transcribers (1–3 GB) and may take a few minutes."),
        "-font", Font{"Segoe UI", 8}, "-fg", app._t_fg3, "-bg", bg, "-wraplength", 500, "-justify", "left"}),
        "-anchor", "w"});
    row_ = tk.widget("frame", body, {"-bg", bg});
    tk.call({"pack", row_, "-fill", "x", "-pady", std::vector<std::string>{"6", "0"}});
    combo_ = tk.widget("ttk::combobox", row_, {"-state", "readonly", "-width", 28, "-font", Font{"Segoe UI", 10}});
    tk.call({combo_, "configure", "-values", names()});
    tk.call({"pack", combo_, "-side", "left"});
    int pos = 0;
    for (std::size_t i = 0; i < langs_.size(); ++i)
        if (langs_[i].code == current_code_) pos = static_cast<int>(i);
    if (!langs_.empty()) tk.call({combo_, "current", pos});
    std::weak_ptr<Card> weak = weak_from_this();
    tk.bind(combo_, "<<ComboboxSelected>>", [weak](const tk::Event&) {
        if (auto self = weak.lock()) self->on_select();
        return false;
    }, tk::BindMode::replace, "transcription language chosen");
    download_btn_ = tk.widget("button", row_, {"-text", app._p("trans_lang_download", "Download"), "-bg", "#6EA87A",
        "-fg", "white", "-font", Font{"Segoe UI", 9, true}, "-relief", "flat", "-bd", 0, "-cursor", "hand2",
        "-command", tk.command([weak](const std::vector<std::string>&) {
            if (auto self = weak.lock()) self->download();
            return std::string();
        }, "download speech model", slot_)});
    installed_lbl_ = tk.widget("label", row_, {"-text", app._p("trans_lang_already", "Already installed"), "-fg",
                                               "#4A7A5A", "-bg", bg, "-font", Font{"Segoe UI", 9, true}});
    progress_ = tk.widget("frame", body, {"-bg", bg});
    status_var_ = progress_ + ".status";
    tk.set_var(status_var_, "");
    tk.call({"pack", tk.widget("label", progress_, {"-textvariable", status_var_, "-fg", "#4A7A5A", "-bg", bg,
                                                     "-font", Font{"Segoe UI", 9}}), "-side", "left"});
    pbar_ = tk.widget("ttk::progressbar", progress_, {"-mode", "indeterminate", "-length", 160});
    tk.call({"pack", pbar_, "-side", "left", "-padx", 8});
    warning_var_ = progress_ + ".warning";
    tk.set_var(warning_var_, "");
    tk.call({"pack", tk.widget("label", body, {"-textvariable", warning_var_, "-fg", "#cc3333", "-bg", bg, "-font",
                                               Font{"Segoe UI", 9, true}, "-wraplength", 500, "-justify", "left"}),
             "-anchor", "w"});
    list_ = tk.widget("frame", body, {"-bg", bg});
    tk.call({"pack", list_, "-fill", "x", "-pady", std::vector<std::string>{"6", "0"}});

    const Lang* cur = selected();
    if (cur && bg_active_for(cur->model)) {
        show_progress(app._bg_whisper_download.status);
        tk.configure(combo_, {"-state", "disabled"});
        app.tk().after(500, [weak] { if (auto self = weak.lock()) self->poll_bg(); }, "mirror wizard download");
    } else if (cur && installed(cur->model)) {
        tk.call({"pack", installed_lbl_, "-side", "left", "-padx", 8});
    } else {
        tk.call({"pack", download_btn_, "-side", "left", "-padx", 8});
    }
    refresh();
}

void Card::on_select() {
    const Lang* l = selected();
    if (!l) return;
    tk::Interp& tk = app.tk();
    tk.call({"pack", "forget", download_btn_, installed_lbl_});
    if (bg_active_for(l->model) || downloading_) return;
    if (installed(l->model)) {
        // Only a real change: a refresh must not undo a remote speech model.
        if (l->code != current_code_) {
            current_code_ = l->code;
            app::_switch_transcription_lang(app, l->code);
        }
        tk.call({"pack", installed_lbl_, "-side", "left", "-padx", 8});
    } else {
        tk.call({"pack", download_btn_, "-side", "left", "-padx", 8});
    }
}

void Card::select(const std::string& code) {
    for (std::size_t i = 0; i < langs_.size(); ++i)
        if (langs_[i].code == code) {
            app.tk().call({combo_, "current", static_cast<int>(i)});
            current_code_ = code;
            on_select();  // the buttons follow; the same code does not switch again
        }
}

void Card::refresh() {
    tk::Interp& tk = app.tk();
    std::string why;
    listed_ = list_installed_whisper(seams_.cache_root, &why);
    const std::string pos = tk.call({combo_, "current"});
    tk.call({combo_, "configure", "-values", names()});
    if (!pos.empty() && pos != "-1") tk.call({combo_, "current", pos});
    on_select();
    app::_refresh_tab_lang_dropdowns(app);

    // The list is made anew in a fresh frame each time.
    if (!inner_.empty() && tk.exists(inner_)) tk.destroy(inner_);
    inner_ = tk.widget("frame", list_, {"-bg", "#FFFFFF"});
    tk.call({"pack", inner_, "-fill", "x"});
    std::vector<std::pair<std::string, ojson>> packs;
    for (const auto& l : langs_) packs.emplace_back(l.name, l.pack);
    const auto uses = speech_model_languages(packs);
    std::vector<const InstalledSpeechModel*> shown;
    for (const auto& m : listed_)
        if (uses.count(m.id)) shown.push_back(&m);
    if (shown.empty()) {
        tk.set_var(warning_var_, app._p("trans_lang_warning",
                                        "Warning: no transcription language installed — the app cannot transcribe."));
        return;
    }
    tk.set_var(warning_var_, "");
    const std::string bg = "#FFFFFF";
    tk.call({"pack", tk.widget("label", inner_, {"-text", app._p("trans_lang_installed", "Installed languages:"),
                                                "-font", Font{"Segoe UI", 9}, "-fg", app._t_fg2, "-bg", bg}),
             "-anchor", "w"});
    std::weak_ptr<Card> weak = weak_from_this();
    for (const InstalledSpeechModel* m : shown) {
        const std::string entry = tk.widget("frame", inner_, {"-bg", bg});
        tk.call({"pack", entry, "-fill", "x", "-pady", 2});
        const std::string head = tk.widget("frame", entry, {"-bg", bg});
        tk.call({"pack", head, "-fill", "x"});
        tk.call({"pack", tk.widget("label", head, {"-text", "  " + short_model_name(m->id), "-font",
                                                   Font{"Segoe UI", 9, true}, "-fg", app._t_fg2, "-bg", bg}),
                 "-side", "left"});
        const std::string id = m->id;
        tk.call({"pack", tk.widget("button", head, {"-text", app._p("trans_lang_uninstall", "Uninstall"), "-bg",
            "#c05050", "-fg", "white", "-activebackground", "#a04040", "-font", Font{"Segoe UI", 8, true},
            "-relief", "flat", "-bd", 0, "-cursor", "hand2", "-command",
            tk.command([weak, id](const std::vector<std::string>&) {
                if (auto self = weak.lock()) self->uninstall(id);
                return std::string();
            }, "uninstall speech model", entry)}), "-side", "right"});
        const std::string grid = tk.widget("frame", entry, {"-bg", bg});
        tk.call({"pack", grid, "-fill", "x", "-padx", std::vector<std::string>{"16", "0"}});
        const auto& names = uses.at(id);
        for (std::size_t i = 0; i < names.size(); ++i)
            tk.call({"grid", tk.widget("label", grid, {"-text", names[i], "-font", Font{"Segoe UI", 9}, "-fg",
                                                       app._t_fg2, "-bg", bg}),
                     "-row", static_cast<int>(i / 3), "-column", static_cast<int>(i % 3), "-sticky", "w", "-padx",
                     std::vector<std::string>{"0", "16"}});
        for (int col = 0; col < 3; ++col) tk.call({"grid", "columnconfigure", grid, col, "-weight", 1, "-uniform", "c"});
    }
}

void Card::download() {
    const Lang* l = selected();
    if (!l || l->model.empty() || downloading_) return;
    downloading_ = true;
    const std::string code = l->code, repo = l->model;
    tk::Interp& tk = app.tk();
    tk.call({"pack", "forget", download_btn_});
    tk.configure(combo_, {"-state", "disabled"});
    show_progress(app._p("trans_lang_downloading", "Downloading {model}...", {{"model", short_model_name(repo)}}));
    platform::log_line("Laddar ner " + repo);
    std::weak_ptr<Card> weak = weak_from_this();
    std::thread([gui = gui_, weak, seams = seams_, code, repo] {
        // Another window's download of the same model is joined, not repeated.
        const JobOutcome got = ModelJobs::shared().run("hf:" + repo, [&](const ModelJobs::Lines&) {
            seams.download(seams.cache_root, repo);
            return JobOutcome{true, "", 0};
        });
        gui->post([weak, got, code, repo] {
            auto self = weak.lock();
            if (!self) return;
            self->downloading_ = false;
            self->app.tk().configure(self->combo_, {"-state", "readonly"});
            if (!got.ok) {
                platform::log_line("fel: " + got.error);
                self->end_progress(self->app._p("trans_lang_error", "Error: {err}",
                                                {{"err", first_code_points(got.error, 80)}}));
                self->refresh();
                return;
            }
            self->end_progress(self->app._p("trans_lang_ready", "Ready — {model} installed",
                                            {{"model", short_model_name(repo)}}));
            // The language changes only now that its model is there; the
            // switch starts the preload of the new model.
            self->select(code);
            self->current_code_.clear();
            self->refresh();
        });
    }).detach();
}

void Card::uninstall(const std::string& id) {
    if (!seams_.confirm(app._p("trans_lang_rm_title", "Uninstall model"),
                        app._p("trans_lang_rm_msg", "Uninstall {model}?\n\nIt can be downloaded again if needed.",
                               {{"model", id}})))
        return;
    // The preloaded model would keep the removed files in use.
    const ojson model = app::TRANSCRIBE_CONFIG().get("model", "");
    if (model.is_string() && model.get<std::string>() == id) app::lang_state(app).preload->drop();
    const UninstallResult r = uninstall_speech_model(seams_.cache_root, id);
    if (!r.ok) {
        platform::log_line("[trans_lang] uninstall " + id + ": " + r.error);
        show_progress("Fel: " + r.error);
        app.tk().call({pbar_, "stop"});
    }
    refresh();
}

void Card::poll_bg() {
    const auto& bg = app._bg_whisper_download;
    std::weak_ptr<Card> weak = weak_from_this();
    if (bg.active && !bg.done) {
        app.tk().set_var(status_var_, bg.status);
        app.tk().after(500, [weak] { if (auto self = weak.lock()) self->poll_bg(); }, "mirror wizard download");
        return;
    }
    app.tk().configure(combo_, {"-state", "readonly"});
    end_progress(bg.success ? app._p("trans_lang_ready", "Ready — {model} installed",
                                     {{"model", short_model_name(bg.model)}})
                            : app._p("trans_lang_error", "Error: {err}", {{"err", first_code_points(bg.error, 80)}}));
    refresh();
}

}  // namespace

TransLangCardView build_trans_lang_card(app::OmbrixApp& app, const std::string& slot, TransLangCardSeams seams) {
    auto card = std::make_shared<Card>(app, slot, std::move(seams));
    card->build();
    const TransLangCardView view = card->view();
    std::weak_ptr<Card> weak = card;
    app::lang_state(app).settings_select = [weak](const std::string& code) {
        if (auto c = weak.lock()) c->select(code);
    };
    app.tk().attach(slot, card);
    return view;
}

void install_trans_lang_card(app::OmbrixApp& app, SettingsPage& page, TransLangCardSeams seams) {
    page.build_transcription_language_card = [&app, seams](const std::string& slot) {
        build_trans_lang_card(app, slot, seams);
    };
}

}  // namespace omb::setup
