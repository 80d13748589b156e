#include "workspaces/watch_folder_module.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "app/omb_app.h"
#include "platform/atomic_file.h"
#include "workspaces/buttons.h"
#include "workspaces/consultation_page.h"
#include "workspaces/note_text.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace {

using Pad = std::vector<std::string>;
constexpr const char* kMuted = "#8A8278";
constexpr const char* kOthersOff = "Other audio sources are temporarily disabled";
constexpr auto kRestartWait = std::chrono::seconds(8);

int curve(double top, double k, double x) { return static_cast<int>(top * (1.0 - 1.0 / (1.0 + k * x))); }

struct NoFolderText {
    const char* key;
    const char* fallback;
};

NoFolderText no_folder_text(PageKind kind) {
    constexpr const char* start = "No folder selected. Optional: choose a folder to watch \u2014 all audio files placed in it "
                                  "will be automatically ";
    static const std::string texts[] = {std::string(start) + "processed into clinical notes.",
                                        std::string(start) + "processed into interview articles.",
                                        std::string(start) + "transcribed.",
                                        std::string(start) + "processed into meeting minutes."};
    switch (kind) {
    case PageKind::consultation: return {"watch_folder_no_folder", texts[0].c_str()};
    case PageKind::interview: return {"journ_watch_no_folder", texts[1].c_str()};
    case PageKind::dictation: return {"dict_watch_no_folder", texts[2].c_str()};
    case PageKind::meetings: return {"meet_watch_no_folder", texts[3].c_str()};
    }
    return {"", ""};
}

int kind_index(PageKind kind) { return static_cast<int>(kind); }

// A stored result read for opening: only a plain file of a sane size.
std::optional<std::string> read_result_file(const std::string& path, std::uintmax_t max_bytes) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return std::nullopt;
    try {
        return from_file_bytes(platform::read_file(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// What the posted reports check before they touch the module.
struct WatchFolderModule::Shared {
    tk::Interp* tk = nullptr;
    WatchFolderModule* module = nullptr;  // null once the module is gone (GUI thread)
    int generation = 0;                   // the running loop's number
    int file_serial = 0;                  // files started, for the delayed banner hide
};

namespace {

// Hands each report of one loop to the GUI thread.
class PostingListener final : public WatchListener {
public:
    PostingListener(std::shared_ptr<WatchFolderModule::Shared> shared, int generation)
        : shared_(std::move(shared)), generation_(generation) {}

    void stored_results(std::vector<WatchEntry> entries) override {
        post([entries = std::move(entries)](WatchFolderModule& m) mutable { m.on_stored(std::move(entries)); });
    }
    void folder_present(bool present) override {
        const int gen = generation_;
        auto s = shared_;
        post([present, gen, s](WatchFolderModule& m) {
            if (s->generation == gen) m.on_folder_present(present);
        });
    }
    void file_started(const std::string& name) override {
        post([name](WatchFolderModule& m) { m.on_file_started(name); });
    }
    void transcribing(const std::string& name, const std::string& text, int kept) override {
        post([name, text, kept](WatchFolderModule& m) { m.on_transcribing(name, text, kept); });
    }
    void no_speech(const std::string& name) override {
        post([name](WatchFolderModule& m) { m.on_no_speech(name); });
    }
    void models_starting(const std::string&, const std::string& transcript) override {
        post([transcript](WatchFolderModule& m) { m.on_models_starting(transcript); });
    }
    void model_starting(std::size_t i, std::size_t n, const std::string& model) override {
        post([i, n, model](WatchFolderModule& m) { m.on_model_starting(i, n, model); });
    }
    void model_text(std::size_t i, std::size_t n, const std::string& text, double seconds) override {
        post([i, n, text, seconds](WatchFolderModule& m) { m.on_model_text(i, n, text, seconds); });
    }
    void file_done(const WatchEntry& entry) override {
        post([entry](WatchFolderModule& m) { m.on_file_done(entry); });
    }
    void file_failed(const std::string& name, const std::string& error, int tries, bool last) override {
        post([=](WatchFolderModule& m) { m.on_file_failed(name, error, tries, last); });
    }

private:
    void post(std::function<void(WatchFolderModule&)> fn) {
        auto s = shared_;
        s->tk->post([s, fn = std::move(fn)] {
            if (s->module) fn(*s->module);
        });
    }
    std::shared_ptr<WatchFolderModule::Shared> shared_;
    int generation_;
};

}  // namespace

WatchFolderModule::WatchFolderModule(app::OmbrixApp& app, WorkspacePage& page, WatchFolderServices services)
    : shared_(std::make_shared<Shared>()), app_(app), page_(page), services_(std::move(services)) {
    shared_->module = this;
    shared_->tk = &app_.tk();
}

WatchFolderModule::~WatchFolderModule() {
    shared_->module = nullptr;
    if (loop_) {
        loop_->stop();
        loop_->wait_ended(kRestartWait);
    }
}

std::string WatchFolderModule::file_label() const { return page_.spec.kind == PageKind::consultation ? "  " : ""; }

void WatchFolderModule::build() {
    app::OmbrixApp& app = app_;
    tk::Interp& tk = app.tk();
    const std::string& bg = app._t_bg;
    module = tk.widget("frame", page_.frame, {"-bg", bg});
    path_var = "::omb_" + page_.spec.prefix + "_watch_dir";
    tk.set_var(path_var, "");
    // The info row.
    info_row = tk.widget("frame", module, {"-bg", bg});
    const NoFolderText nf = no_folder_text(page_.spec.kind);
    const std::string info = tk.widget("label", info_row,
        {"-text", app._p(nf.key, nf.fallback), "-wraplength", 450, "-justify", "left", "-fg", kMuted, "-bg", bg,
         "-font", tk::Font{"Segoe UI", 9}});
    tk.call({"pack", info, "-side", "left"});
    auto small_button = [&](const std::string& parent, const std::string& label, std::function<void()> cmd) {
        return ui::ColorButton::create(tk, parent, button_options(kPlainSmallLook, label, "", std::move(cmd)));
    };
    auto browse1 = small_button(info_row, app._p("watch_folder_browse", "Browse..."), [this] { _wf_browse(); });
    tk.call({"pack", browse1->path(), "-side", "left", "-padx", Pad{"10", "0"}});
    // The path row.
    path_row = tk.widget("frame", module, {"-bg", bg});
    path_entry = tk.widget("ttk::entry", path_row, {"-textvariable", path_var, "-state", "readonly", "-width", 50});
    tk.call({"pack", path_entry, "-side", "left", "-fill", "x", "-expand", 1});
    auto browse2 = small_button(path_row, app._p("watch_folder_browse", "Browse..."), [this] { _wf_browse(); });
    tk.call({"pack", browse2->path(), "-side", "left", "-padx", Pad{"6", "0"}});
    auto remove = small_button(path_row, app._p("watch_folder_remove", "\u2715"), [this] { _wf_remove(); });
    tk.call({"pack", remove->path(), "-side", "left", "-padx", Pad{"6", "0"}});
    status_label = tk.widget("label", module, {"-text", "", "-fg", kMuted, "-bg", bg, "-font", tk::Font{"Segoe UI", 9},
                                               "-anchor", "w"});
    // The results list.
    list_frame = tk.widget("frame", module, {"-bg", bg});
    listbox = tk.widget("listbox", list_frame, {"-height", 3, "-font", tk::Font{"Segoe UI", 10}, "-activestyle",
                                                "none", "-exportselection", 0});
    tk.call({"pack", listbox, "-side", "left", "-fill", "x", "-expand", 1});
    auto open = small_button(list_frame, app._p("open_btn", "Open"), [this] { _watch_load_selected(); });
    auto rm = small_button(list_frame, app._p("remove_btn", "Remove"), [this] { _watch_remove_selected(); });
    tk.call({"pack", open->path(), "-side", "left", "-padx", Pad{"6", "0"}});
    tk.call({"pack", rm->path(), "-side", "left", "-padx", Pad{"6", "0"}});
    for (const auto& b : {browse1, browse2, remove, open, rm}) tk.attach(module, b);
    if (page_.spec.kind == PageKind::consultation) {
        auto select = [this](const tk::Event&) {
            _watch_load_selected();
            return true;
        };
        tk.bind(listbox, "<<ListboxSelect>>", select, tk::BindMode::replace, "watch list select");
        tk.bind(listbox, "<Double-Button-1>", select, tk::BindMode::replace, "watch list double click");
    }
    page_.toggle_watch_folder = [this] { toggle(); };

    const std::string saved = app.data().setting_text(page_.spec.watch_folder_key);
    if (saved.empty()) {
        _wf_show_inactive();
        if (page_.spec.kind == PageKind::consultation)
            std::cout << "  \U0001F4C2 Bevakad mapp: ej konfigurerad (aktivera i Journal-fliken)" << std::endl;
        return;
    }
    if (page_.spec.kind == PageKind::consultation) std::cout << "  \U0001F4C2 Bevakad mapp: " << saved << std::endl;
    _wf_show_active(saved);
    set_status_line("");
    const auto delay = services_.start_delay.value_or(std::chrono::milliseconds(2000 + 500 * kind_index(page_.spec.kind)));
    auto s = shared_;
    tk.after(static_cast<int>(delay.count()), [s, saved] {
        // A folder chosen meanwhile has started its own loop.
        if (s->module && !s->module->loop_ && s->module->folder_ == saved) s->module->_watch_restart(saved);
    }, "watch folder start");
}

void WatchFolderModule::toggle() {
    tk::Interp& tk = app_.tk();
    if (collapsed_) tk.call({"pack", module, "-fill", "x", "-padx", 4, "-after", page_.wf_anchor});
    else tk.call({"pack", "forget", module});
    collapsed_ = !collapsed_;
}

void WatchFolderModule::set_status_line(const std::string& s) { app_.tk().configure(status_label, {"-text", s}); }

std::string WatchFolderModule::status_text() const { return app_.tk().cget(status_label, "-text"); }

void WatchFolderModule::_wf_show_active(const std::string& path) {
    tk::Interp& tk = app_.tk();
    folder_ = path;
    tk.call({"pack", "forget", info_row});
    if (list_visible_) tk.call({"pack", path_row, "-fill", "x", "-pady", 2, "-before", list_frame});
    else tk.call({"pack", path_row, "-fill", "x", "-pady", 2});
    tk.call({"pack", status_label, "-fill", "x", "-after", path_row});
    tk.set_var(path_var, path);
}

void WatchFolderModule::_wf_show_inactive() {
    tk::Interp& tk = app_.tk();
    tk.call({"pack", "forget", path_row});
    tk.call({"pack", "forget", status_label});
    if (list_visible_) tk.call({"pack", info_row, "-fill", "x", "-pady", 2, "-before", list_frame});
    else tk.call({"pack", info_row, "-fill", "x", "-pady", 2});
}

void WatchFolderModule::_wf_browse() {
    app::OmbrixApp& app = app_;
    const std::string title = app._p("watch_folder_choose", "Choose folder to watch");
    std::string initial = app.tk().get_var(path_var);
    if (initial.empty()) {
        const char* home = std::getenv("HOME");
        initial = home ? home : "/";
    }
    std::string chosen;
    if (services_.choose_folder) {
        chosen = services_.choose_folder(title, initial);
    } else {
        chosen = app.tk().call({"tk_chooseDirectory", "-title", title, "-initialdir", initial, "-mustexist", 1,
                                "-parent", app.root});
    }
    if (!chosen.empty()) _wf_save(chosen);
}

void WatchFolderModule::_wf_save(const std::string& path) {
    app::OmbrixApp& app = app_;
    app._set_setting(page_.spec.watch_folder_key, path);
    if (!path.empty()) {
        _wf_show_active(path);
        _watch_restart(path);
    } else {
        folder_.clear();
        app.tk().set_var(path_var, "");
        set_status_line("");
        _wf_show_inactive();
        _watch_stop();
    }
}

void WatchFolderModule::_watch_stop() {
    if (loop_) loop_->stop();
    ++shared_->generation;
}

void WatchFolderModule::_watch_restart(const std::string& path) {
    _watch_stop();
    std::shared_ptr<WatchLoop> old = std::move(loop_);
    // The old loop may be finishing a file; the new one waits for it to end.
    if (old && old->wait_ended(kRestartWait)) old.reset();
    folder_ = path;
    set_status_line("");
    WatchLoop::Options o;
    o.page = page_.spec.kind;
    o.folder = path;
    o.transcribe = services_.transcribe;
    o.models = services_.models;
    o.timings = services_.timings;
    o.listener = std::make_shared<PostingListener>(shared_, shared_->generation);
    o.previous = std::move(old);
    loop_ = WatchLoop::start(std::move(o));
}

// ---- the loop's reports ------------------------------------------------------------

void WatchFolderModule::on_folder_present(bool present) {
    if (!running()) return;
    set_status_line(present ? app_._p("watch_folder_saved", "Watching \u2014 active.")
                            : "Folder not found \u2014 waiting for it to appear.");
}

void WatchFolderModule::on_stored(std::vector<WatchEntry> entries) {
    if (entries.empty()) return;
    for (const WatchEntry& e : entries) _watch_add_result(e, false);
    // Only the newest stored result is opened, and only into free boxes.
    if (page_.spec.kind == PageKind::consultation && boxes_free()) {
        for (std::size_t i = 0; i < results_.size(); ++i)
            if (results_[i].path == entries.back().path) {
                app_.tk().call({listbox, "selection", "clear", 0, "end"});
                app_.tk().call({listbox, "selection", "set", static_cast<int>(i)});
                app_.tk().call({listbox, "see", static_cast<int>(i)});
                open_entry(i);
            }
    }
    if (collapsed_) {
        auto s = shared_;
        app_.tk().after(100, [s] {
            if (s->module && s->module->collapsed_) s->module->toggle();
        }, "open watch module");
    }
}

bool WatchFolderModule::boxes_free() {
    if (page_.holds_lock(Source::recording) || page_.holds_lock(Source::import)) return false;
    tk::Interp& tk = app_.tk();
    auto untouched = [&](const std::string& box, const std::string& ours) {
        if (box.empty()) return true;
        const std::string now = tk.call({box, "get", "1.0", "end-1c"});
        return strip(now).empty() || now == ours;
    };
    return untouched(page_.raw_text, shown_transcript_) && untouched(page_.text, shown_result_);
}

void WatchFolderModule::put_box(const std::string& box, const std::string& s, std::string* remembered) {
    if (box.empty()) return;
    tk::Interp& tk = app_.tk();
    tk.call({box, "delete", "1.0", "end"});
    tk.call({box, "insert", "1.0", s});
    tk.call({box, "see", "end"});
    *remembered = tk.call({box, "get", "1.0", "end-1c"});
}

void WatchFolderModule::on_file_started(const std::string& name) {
    ++shared_->file_serial;
    owns_boxes_ = boxes_free();
    page_.watch_file_running = true;
    page_._lock_other_btns(Source::watchfolder);
    page_.set_status("Transcribing");
    if (page_.spec.kind == PageKind::consultation)
        page_._show_progress(app_._p("wf_in_progress", "Watch folder file in progress"), 5,
                             std::string(kOthersOff) + " \u2022 " + name);
    else
        page_._show_progress("Transcribing " + name + "...", 5, kOthersOff);
}

void WatchFolderModule::on_transcribing(const std::string& name, const std::string& text, int kept) {
    const bool one_box = page_.raw_text.empty();
    if (owns_boxes_) {
        if (one_box) put_box(page_.text, text, &shown_result_);
        else put_box(page_.raw_text, text, &shown_transcript_);
    }
    page_._show_progress("Transcribing " + name + "...", curve(one_box ? 85 : 55, 0.15, kept), kOthersOff);
}

void WatchFolderModule::on_no_speech(const std::string& name) {
    page_.watch_file_running = false;
    page_._hide_progress();
    page_._unlock_all_btns(Source::watchfolder);
    page_.set_status("No speech in " + name);
}

void WatchFolderModule::on_models_starting(const std::string& transcript) {
    const PageKind k = page_.spec.kind;
    if (k == PageKind::interview) page_.set_status("Writing interview article...");
    if (k == PageKind::meetings) page_.set_status("Writing meeting minutes...");
    if (owns_boxes_) put_box(page_.raw_text, transcript, &shown_transcript_);
    page_._show_progress("LLM...", 65, kOthersOff);
}

void WatchFolderModule::on_model_starting(std::size_t i, std::size_t n, const std::string& model) {
    if (page_.spec.kind != PageKind::consultation) return;
    page_._show_progress("LLM: " + model + "...", 65 + static_cast<int>(30.0 * i / n), kOthersOff);
    page_.set_status("Processing...");
    if (owns_boxes_) put_box(page_.text, "Generating clinical note...", &shown_result_);
}

void WatchFolderModule::on_model_text(std::size_t i, std::size_t n, const std::string& text, double seconds) {
    if (owns_boxes_) put_box(page_.text, text, &shown_result_);
    if (page_.spec.kind == PageKind::consultation) {
        const int base = 65 + static_cast<int>(30.0 * i / n), end = 65 + static_cast<int>(30.0 * (i + 1) / n);
        page_._show_progress("LLM...", base + static_cast<int>((end - base) * (1.0 - 1.0 / (1.0 + 0.05 * seconds))),
                             kOthersOff);
    } else {
        page_._show_progress("LLM...", 65 + curve(30, 0.05, seconds), kOthersOff);
    }
}

void WatchFolderModule::on_file_done(const WatchEntry& entry) {
    const PageKind k = page_.spec.kind;
    page_.watch_file_running = false;
    page_._show_progress("Done", 100, "");
    page_._unlock_all_btns(Source::watchfolder);
    const bool owned = owns_boxes_ && boxes_free();
    if (owned && k != PageKind::consultation && k != PageKind::dictation && !entry.article.empty())
        put_box(page_.text, entry.article, &shown_result_);
    _watch_add_result(entry, owned);
    std::string status;
    if (!entry.error.empty()) status = "Error: " + entry.error + " \u2014 " + entry.audio_name + " kept";
    else if (!owned) status = "New result listed \u2014 " + entry.name;
    else if (k == PageKind::consultation) status = "Done \u2014 " + entry.name;
    else if (k == PageKind::interview) status = "Interview article done";
    else if (k == PageKind::dictation) status = "Transcription done";
    else status = "Meeting minutes done";
    page_.set_status(status);
    if (owned && k != PageKind::consultation) page_._show_done();
    auto s = shared_;
    const int serial = s->file_serial;
    const bool ready = entry.error.empty() && owned && k != PageKind::consultation;
    app_.tk().after(1500, [s, serial, ready] {
        if (!s->module || s->file_serial != serial) return;
        WorkspacePage& p = s->module->page_;
        p._hide_progress();
        if (ready) p.set_status(p.spec.kind == PageKind::interview ? "Ready"
                                                                   : s->module->app_._p("ready_to_record", "Ready to record"));
    }, "watch file done");
}

void WatchFolderModule::on_file_failed(const std::string& name, const std::string& error, int tries, bool last) {
    page_.watch_file_running = false;
    page_._hide_progress();
    page_._unlock_all_btns(Source::watchfolder);
    page_.set_status("Could not process " + name + ": " + error +
                     (last ? " \u2014 left until the file changes" : " \u2014 will try again (" +
                                                                         std::to_string(tries) + ")"));
}

// ---- the results list ------------------------------------------------------------

void WatchFolderModule::update_toggle_text() {
    if (!page_.wf_toggle_btn) return;
    const std::string title = strip(app_._p("watch_folder_section", " Watch folder"));
    page_.wf_toggle_btn->configure(
        {{"text", " " + title + (results_.empty() ? "" : " (" + std::to_string(results_.size()) + ")")}});
}

void WatchFolderModule::_watch_add_result(const WatchEntry& entry, bool announce) {
    tk::Interp& tk = app_.tk();
    std::size_t at = results_.size();
    for (std::size_t i = 0; i < results_.size(); ++i)
        if (results_[i].path == entry.path) at = i;
    const std::string row = file_label() + entry.name + (entry.audio_kept ? "  (audio kept)" : "");
    if (at < results_.size()) {
        results_[at] = entry;
        tk.call({listbox, "delete", static_cast<int>(at)});
        tk.call({listbox, "insert", static_cast<int>(at), row});
    } else {
        results_.push_back(entry);
        tk.call({listbox, "insert", "end", row});
    }
    if (!list_visible_) {
        tk.call({"pack", list_frame, "-fill", "x", "-pady", 2});
        list_visible_ = true;
    }
    update_toggle_text();
    if (announce && page_.spec.kind == PageKind::consultation) {
        tk.call({listbox, "selection", "clear", 0, "end"});
        tk.call({listbox, "selection", "set", static_cast<int>(at)});
        tk.call({listbox, "see", static_cast<int>(at)});
        open_entry(at);
    }
}

void WatchFolderModule::_watch_load_selected() {
    const std::string sel = app_.tk().call({listbox, "curselection"});
    if (sel.empty()) return;
    const std::size_t i = static_cast<std::size_t>(std::stoul(sel));
    if (i < results_.size()) open_entry(i);
}

void WatchFolderModule::open_entry(std::size_t i) {
    const WatchEntry& e = results_[i];
    tk::Interp& tk = app_.tk();
    auto fill = [&](const std::string& box, const std::string& s, std::string* remembered) {
        if (box.empty()) return;
        tk.call({box, "delete", "1.0", "end"});
        if (!s.empty()) tk.call({box, "insert", "1.0", s});
        *remembered = tk.call({box, "get", "1.0", "end-1c"});
    };
    if (auto* trans = dynamic_cast<ConsultationPage*>(&page_)) {
        const std::string text =
            read_result_file(e.path, services_.timings.max_stored_bytes).value_or(e.raw_text);
        const OpenedConsultation o = open_consultation_result(text);
        fill(page_.raw_text, o.transcript, &shown_transcript_);
        // The note as the file holds it, not redrawn from a parse.
        fill(page_.text, o.note.empty() ? text : o.note, &shown_result_);
        tk.call({page_.text, "edit", "reset"});
        trans->_trans_journal = !e.journal.empty() ? e.journal : parse_note_text(o.first_section);
    } else if (page_.spec.kind == PageKind::dictation) {
        fill(page_.text, e.raw_text, &shown_result_);
    } else {
        fill(page_.raw_text, e.raw_text, &shown_transcript_);
        fill(page_.text, e.article, &shown_result_);
    }
    selected_ = static_cast<int>(i);
    page_.set_status("Done \u2014 " + e.name);
}

void WatchFolderModule::_watch_remove_selected() {
    tk::Interp& tk = app_.tk();
    const std::string sel = tk.call({listbox, "curselection"});
    if (sel.empty()) return;
    const std::size_t i = static_cast<std::size_t>(std::stoul(sel));
    if (i >= results_.size()) return;
    struct stat st{};
    // Only the result file itself: a link put there is not followed.
    if (::lstat(results_[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::error_code ec;
        std::filesystem::remove(results_[i].path, ec);
    }
    results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(i));
    tk.call({listbox, "delete", static_cast<int>(i)});
    update_toggle_text();
    if (results_.empty() && list_visible_) {
        tk.call({"pack", "forget", list_frame});
        list_visible_ = false;
    }
}

// ---- the four pages ------------------------------------------------------------------

std::vector<std::shared_ptr<WatchFolderModule>> add_watch_folders(
    app::OmbrixApp& app, const std::function<WatchFolderServices(PageKind)>& services) {
    std::vector<std::shared_ptr<WatchFolderModule>> made;
    for (int i = 0; i < 4; ++i) {
        auto* page = dynamic_cast<WorkspacePage*>(app.page(i));
        if (!page) continue;
        auto module = std::make_shared<WatchFolderModule>(app, *page, services(page->spec.kind));
        std::weak_ptr<WatchFolderModule> weak = module;
        page->build_watch_folder = [module] { module->build(); };
        page->stop_watch_folder = [weak] {
            if (auto m = weak.lock()) m->_watch_stop();
        };
        // A page built already gets its module now.
        if (!page->frame.empty() && page->engine_loaded) module->build();
        made.push_back(module);
    }
    return made;
}

}  // namespace omb::workspaces
