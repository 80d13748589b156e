#include "setup/recovery_dialog.h"

#include "setup/recovery_queue.h"

#include <map>

namespace omb::setup {

namespace {

constexpr const char* kBg = "#F5F0E8";
constexpr const char* kInk = "#2A231C";
constexpr const char* kMuted = "#8A8278";
constexpr const char* kAccent = "#C47B5A";

// What the view last drew of one row.
struct RowWidgets {
    std::string frame, status, info, desc_var, progress_var, bar, buttons;
    bool bar_packed = false, animating = false;
    int icon = -1;
};

class DialogView : public std::enable_shared_from_this<DialogView> {
public:
    DialogView(tk::Interp& tk, RecoveryDialogSeams& seams, std::shared_ptr<RecoveryContext> ctx)
        : tk_(tk), seams_(seams), ctx_(std::move(ctx)) {}

    const std::string top = kRecoveryTop;
    std::string heading_var = "::omb_recovery_heading", subheading, continue_btn, button_bar;
    std::shared_ptr<RecoveryResult> result = std::make_shared<RecoveryResult>(RecoveryResult::quit);

    void build() {
        tk_.call({"toplevel", top, "-bg", kBg});
        tk_.call({"wm", "title", top, "Ombrix — " + seams_.text("health_title", "Setup incomplete")});
        tk_.call({"wm", "geometry", top, "500x480"});
        tk_.call({"wm", "resizable", top, 0, 0});
        if (!seams_.logo_48.empty()) tk_.try_call({"wm", "iconphoto", top, seams_.logo_48});
        if (!seams_.logo_100.empty()) {
            tk_.call({"label", top + ".logo", "-image", seams_.logo_100, "-bg", kBg});
            tk_.call({"pack", top + ".logo", "-pady", tk::Arg(std::vector<std::string>{"16", "0"})});
        }
        tk_.set_var(heading_var, ctx_->rows().heading());
        tk_.call({"label", top + ".heading", "-textvariable", heading_var, "-font", tk::Font{"Segoe UI", 14, true},
                  "-fg", kInk, "-bg", kBg});
        tk_.call({"pack", top + ".heading", "-pady", tk::Arg(std::vector<std::string>{"20", "4"})});
        subheading = top + ".subheading";
        tk_.call({"label", subheading, "-text",
                  seams_.text("health_subheading", "Setting up required components for first use."), "-font",
                  tk::Font{"Segoe UI", 10}, "-fg", kMuted, "-bg", kBg});
        tk_.call({"pack", subheading, "-pady", tk::Arg(std::vector<std::string>{"0", "16"})});

        button_bar = top + ".buttons";
        tk_.call({"frame", button_bar, "-bg", kBg});
        tk_.call({"pack", button_bar, "-side", "bottom", "-fill", "x", "-padx", 20, "-pady",
                  tk::Arg(std::vector<std::string>{"8", "12"})});
        continue_btn = button_bar + ".continue";
        tk_.call({"button", continue_btn, "-text", seams_.text("health_continue", "Continue"), "-font",
                  tk::Font{"Segoe UI", 11, true}, "-fg", "white", "-bg", kAccent, "-activebackground", "#B06A4A",
                  "-activeforeground", "white", "-relief", "flat", "-padx", 20, "-pady", 6, "-cursor", "hand2",
                  "-state", "disabled", "-command", tk_.command([this](const std::vector<std::string>&) {
                      finish(RecoveryResult::continue_on);
                      return std::string();
                  }, "recovery continue", top)});
        tk_.call({"pack", continue_btn, "-side", "right"});
        const std::string back = button_bar + ".back";
        tk_.call({"button", back, "-text", "← Back", "-font", tk::Font{"Segoe UI", 10}, "-fg", kInk, "-bg", "#D4C5B0",
                  "-activebackground", "#C4B5A0", "-relief", "flat", "-padx", 16, "-pady", 6, "-cursor", "hand2",
                  "-command", tk_.command([this](const std::vector<std::string>&) {
                      finish(RecoveryResult::back);
                      return std::string();
                  }, "recovery back", top)});
        tk_.call({"pack", back, "-side", "left"});
        tk_.call({"wm", "protocol", top, "WM_DELETE_WINDOW", tk_.command([this](const std::vector<std::string>&) {
                      finish(RecoveryResult::quit);
                      return std::string();
                  }, "recovery close", top)});
        render();
    }

    void finish(RecoveryResult r) {
        *result = r;
        if (tk_.exists(top)) tk_.destroy(top);
    }

    // Draws the rows' state; cheap enough to run after every pass that changed something.
    void render() {
        if (!tk_.exists(top)) return;
        auto& rows = ctx_->rows();
        for (const RecoveryRow& r : rows.rows()) sync_row(r);
        tk_.set_var(heading_var, rows.heading());
        tk_.configure(continue_btn, {"-state", rows.continue_enabled() ? "normal" : "disabled"});
        const bool sub_packed = !tk_.call({"winfo", "manager", subheading}).empty();
        if (rows.subheading_shown() && !sub_packed)
            tk_.call({"pack", subheading, "-after", top + ".heading", "-pady",
                      tk::Arg(std::vector<std::string>{"0", "16"})});
        else if (!rows.subheading_shown() && sub_packed)
            tk_.call({"pack", "forget", subheading});
    }

    void drain_pass() {
        if (!tk_.exists(top)) return;
        if (ctx_->drain(50) > 0) render();
        if (tk_.exists(top))
            tk_.after(50, [weak = weak_from_this()] { if (auto v = weak.lock()) v->drain_pass(); }, "recovery drain");
    }

private:
    void make_row(const RecoveryRow& r, RowWidgets& w) {
        const std::string name(issue_kind_name(r.kind));
        w.frame = top + ".row_" + name;
        w.desc_var = "::omb_recovery_desc_" + name;
        w.progress_var = "::omb_recovery_progress_" + name;
        tk_.call({"frame", w.frame, "-bg", "#FFFFFF", "-relief", "groove", "-bd", 1});
        tk_.call({"pack", w.frame, "-fill", "x", "-padx", 20, "-pady", 4});
        w.status = w.frame + ".status";
        tk_.call({"label", w.status, "-bg", "#FFFFFF", "-font", tk::Font{"Segoe UI", 12}});
        tk_.call({"pack", w.status, "-side", "left", "-padx", tk::Arg(std::vector<std::string>{"12", "0"}), "-pady", 10});
        w.info = w.frame + ".info";
        tk_.call({"frame", w.info, "-bg", "#FFFFFF"});
        tk_.call({"pack", w.info, "-side", "left", "-fill", "x", "-expand", 1, "-padx",
                  tk::Arg(std::vector<std::string>{"8", "12"}), "-pady", 8});
        tk_.call({"label", w.info + ".desc", "-textvariable", w.desc_var, "-font", tk::Font{"Segoe UI", 10, true},
                  "-fg", kInk, "-bg", "#FFFFFF", "-anchor", "w", "-justify", "left"});
        tk_.call({"pack", w.info + ".desc", "-fill", "x"});
        tk_.call({"label", w.info + ".progress", "-textvariable", w.progress_var, "-font", tk::Font{"Segoe UI", 9},
                  "-fg", kMuted, "-bg", "#FFFFFF", "-anchor", "w", "-justify", "left", "-wraplength", 380});
        tk_.call({"pack", w.info + ".progress", "-fill", "x"});
        w.bar = w.info + ".bar";
        tk_.call({"ttk::progressbar", w.bar, "-length", 300, "-mode", "determinate", "-maximum", 100});
    }

    // The frame of the first drawn row below `kind` in display order, or "".
    std::string next_row_frame(IssueKind kind) {
        bool below = false;
        for (const auto& r : ctx_->rows().rows()) {
            if (r.kind == kind) {
                below = true;
                continue;
            }
            auto it = widgets_.find(r.kind);
            if (below && it != widgets_.end()) return it->second.frame;
        }
        return {};
    }

    void sync_row(const RecoveryRow& r) {
        auto found = widgets_.find(r.kind);
        if (found == widgets_.end()) {
            const std::string before = next_row_frame(r.kind);
            RowWidgets& w = widgets_[r.kind];
            make_row(r, w);
            // A row added above drawn ones is packed before them.
            if (!before.empty()) tk_.call({"pack", "configure", w.frame, "-before", before});
            found = widgets_.find(r.kind);
        }
        RowWidgets& w = found->second;
        tk_.set_var(w.desc_var, r.desc);
        tk_.set_var(w.progress_var, r.progress);
        if (w.icon != static_cast<int>(r.icon)) {
            w.icon = static_cast<int>(r.icon);
            static const std::map<RowIcon, std::pair<const char*, std::pair<const char*, const char*>>> icons = {
                {RowIcon::waiting, {"hourglass", {"⏳", kAccent}}},
                {RowIcon::download, {"download", {"⬇", kAccent}}},
                {RowIcon::check, {"check", {"✅", "#4A7A5A"}}},
                {RowIcon::error, {"error", {"❌", "#C44B3A"}}},
            };
            const auto& [name, fallback] = icons.at(r.icon);
            const std::string img = seams_.icon ? seams_.icon(name, 16) : std::string();
            if (!img.empty())
                tk_.configure(w.status, {"-image", img, "-text", ""});
            else
                tk_.configure(w.status, {"-image", "", "-text", fallback.first, "-fg", fallback.second});
        }
        if (r.bar.shown != w.bar_packed) {
            if (r.bar.shown)
                tk_.call({"pack", w.bar, "-anchor", "w", "-pady", tk::Arg(std::vector<std::string>{"4", "0"})});
            else
                tk_.call({"pack", "forget", w.bar});
            w.bar_packed = r.bar.shown;
        }
        const bool animate = !r.bar.determinate;
        if (animate != w.animating) {
            if (animate) {
                tk_.configure(w.bar, {"-mode", "indeterminate"});
                tk_.call({w.bar, "start", 20});
            } else {
                tk_.call({w.bar, "stop"});
                tk_.configure(w.bar, {"-mode", "determinate"});
            }
            w.animating = animate;
        }
        if (!animate) tk_.configure(w.bar, {"-value", r.bar.value});
        const bool want_buttons = static_cast<bool>(r.on_download);
        if (want_buttons && w.buttons.empty()) {
            w.buttons = w.info + ".btn_row";
            tk_.call({"frame", w.buttons, "-bg", "#FFFFFF"});
            tk_.call({"pack", w.buttons, "-anchor", "w", "-pady", tk::Arg(std::vector<std::string>{"4", "0"})});
            const IssueKind kind = r.kind;
            const std::string site = seams_.fixers ? seams_.fixers->site_name : std::string("ollama.com");
            tk_.call({"button", w.buttons + ".download", "-text", "Download from " + site, "-font",
                      tk::Font{"Segoe UI", 9, true}, "-fg", "white", "-bg", kAccent, "-activebackground", "#B06A4A",
                      "-activeforeground", "white", "-relief", "flat", "-padx", 10, "-pady", 2, "-cursor", "hand2",
                      "-command", tk_.command([this, kind](const std::vector<std::string>&) {
                          act(kind, true);
                          return std::string();
                      }, "recovery download", top)});
            tk_.call({"pack", w.buttons + ".download", "-side", "left"});
            tk_.call({"button", w.buttons + ".retry", "-text", "Retry", "-font", tk::Font{"Segoe UI", 9}, "-fg", kInk,
                      "-bg", "#D4C5B0", "-activebackground", "#C4B5A0", "-relief", "flat", "-padx", 10, "-pady", 2,
                      "-cursor", "hand2", "-command", tk_.command([this, kind](const std::vector<std::string>&) {
                          act(kind, false);
                          return std::string();
                      }, "recovery retry", top)});
            tk_.call({"pack", w.buttons + ".retry", "-side", "left", "-padx", tk::Arg(std::vector<std::string>{"8", "0"})});
        } else if (!want_buttons && !w.buttons.empty()) {
            tk_.destroy(w.buttons);
            w.buttons.clear();
        }
    }

    // A row button: its action on the GUI thread, like any queued callback.
    void act(IssueKind kind, bool download) {
        RecoveryRow* r = ctx_->rows().row(kind);
        if (!r) return;
        auto fn = download ? r->on_download : r->on_retry;
        try {
            if (fn) fn();
        } catch (const std::exception& e) {
            ctx_->log(std::string("[recovery_dialog] UI callback error: ") + e.what());
        }
        render();
    }

    tk::Interp& tk_;
    RecoveryDialogSeams& seams_;
    std::shared_ptr<RecoveryContext> ctx_;
    std::map<IssueKind, RowWidgets> widgets_;
};

}  // namespace

RecoveryResult show_recovery_dialog(tk::Interp& tk, const std::vector<Issue>& issues, RecoveryDialogSeams seams) {
    auto log = seams.log ? seams.log : [](const std::string&) {};
    auto ctx = std::make_shared<RecoveryContext>(
        RecoveryRows(issues, seams.text, log),
        [&tk](int ms, std::function<void()> fn) { tk.after(ms, std::move(fn), "recovery timer"); }, log,
        seams.time_scale);
    if (tk.exists(kRecoveryTop)) tk.destroy(kRecoveryTop);
    auto view = std::make_shared<DialogView>(tk, seams, ctx);
    view->build();
    tk.attach(kRecoveryTop, view);
    tk.bind(kRecoveryTop, "<Destroy>", [ctx](const tk::Event& e) {
        if (e.widget == kRecoveryTop) ctx->close();
        return false;
    });
    tk.after(50, [weak = std::weak_ptr<DialogView>(view)] { if (auto v = weak.lock()) v->drain_pass(); },
             "recovery drain");

    std::string kinds;
    for (const auto& i : issues) kinds += (kinds.empty() ? "" : ", ") + std::string(issue_kind_name(i.kind));
    log("[recovery_dialog] Öppnar med issues: [" + kinds + "]");
    if (seams.fixers)
        for (const auto& i : issues) start_fixer(i.kind, ctx, seams.fixers);

    tk.try_call({"grab", "set", kRecoveryTop});
    auto result = view->result;
    view.reset();
    tk.call({"tkwait", "window", kRecoveryTop});
    return *result;
}

}  // namespace omb::setup
