// The Phrases page on the page seam: the list, its keys and the dialogs.
#include "app/phrases_page.h"

#include <set>

#include "app/omb_app.h"
#include "app/ui/dialogs.h"
#include "platform/json_fields.h"
#include "platform/log_sink.h"
#include "tk/clipboard.h"
#include "tk/window_title.h"

namespace omb::app {

namespace {

std::string rstrip(const std::string& s) {
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}
std::string strip(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    return b == std::string::npos ? std::string() : rstrip(s.substr(b));
}
// Characters, not bytes: a count and a cut must not split an emoji.
size_t utf8_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
std::string utf8_prefix(const std::string& s, size_t chars) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars) return s.substr(0, i);
    return s;
}
std::vector<std::string> tcl_list(tk::Interp& tk, const std::string& list) {
    std::vector<std::string> out;
    const int n = std::stoi(tk.call({"llength", list}));
    for (int i = 0; i < n; ++i) out.push_back(tk.call({"lindex", list, i}));
    return out;
}

}  // namespace

void PhrasesPage::_build_phrase_tab(const std::string& page) {
    tk::Interp& tk = app.tk();
    tk.set_var(search_var, "");
    const std::string top = tk.widget("ttk::frame", page, {});
    tk.call({"pack", top, "-fill", "x", "-pady", "0 6"});
    const std::string label = tk.widget("ttk::label", top, {"-text", app._p("phrase_search", "Search:")});
    tk.call({"pack", label, "-side", "left", "-padx", "0 5"});
    search_entry = tk.widget("ttk::entry", top, {"-textvariable", search_var, "-width", 50});
    tk.call({"pack", search_entry, "-side", "left", "-padx", "0 12"});
    const std::string add = tk.widget("ttk::button", top, {"-text", app._p("phrase_new", "+ New phrase"),
        "-command", tk.command([this](const std::vector<std::string>&) {
            _add_phrase_dialog();
            return std::string();
        }, "new phrase button", page)});
    tk.call({"pack", add, "-side", "right"});

    const std::string body = tk.widget("ttk::frame", page, {});
    tk.call({"pack", body, "-fill", "both", "-expand", 1});
    phrase_tree = tk.widget("ttk::treeview", body, {"-columns", std::vector<std::string>{"name", "preview"},
                                                    "-show", "headings", "-selectmode", "browse"});
    const std::string sb = tk.widget("ttk::scrollbar", body, {"-orient", "vertical", "-command",
                                                              phrase_tree + " yview"});
    tk.call({phrase_tree, "configure", "-yscrollcommand", sb + " set"});
    tk.call({phrase_tree, "heading", "name", "-text", app._p("phrase_col_name", "Abbreviation")});
    tk.call({phrase_tree, "heading", "preview", "-text", app._p("phrase_col_preview", "Content (preview)")});
    tk.call({phrase_tree, "column", "name", "-width", 120, "-minwidth", 60});
    tk.call({phrase_tree, "column", "preview", "-width", 590, "-minwidth", 200});
    tk.call({"pack", sb, "-side", "right", "-fill", "y"});
    tk.call({"pack", phrase_tree, "-side", "left", "-fill", "both", "-expand", 1});
    phrase_status_label = tk.widget("ttk::label", page, {"-style", "Sub.TLabel"});
    tk.call({"pack", phrase_status_label, "-anchor", "w", "-pady", "4 0"});

    tk.bind(phrase_tree, "<Double-1>", [this](const tk::Event&) {
        _edit_phrase_dialog();
        return true;
    }, tk::BindMode::replace, "phrase double-click");
    tk.bind(phrase_tree, "<Return>", [this](const tk::Event&) {
        _on_phrase_copy_and_hide();
        return true;
    }, tk::BindMode::replace, "phrase Return");
    // Other keys: a printable character or BackSpace continues the search text.
    const std::string key_cmd = tk.command([this](const std::vector<std::string>& a) {
        const std::string keysym = a.size() > 0 ? a[0] : "", ch = a.size() > 1 ? a[1] : "";
        static const std::set<std::string> ordinary = {"Up", "Down", "Return", "Escape", "Left", "Right",
                                                       "Home", "End", "Prior", "Next"};
        if (ordinary.count(keysym)) return std::string("continue");
        std::string text = app.tk().get_var(search_var);
        if (keysym == "BackSpace") {
            if (!text.empty()) {
                size_t cut = text.size() - 1;
                while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
                text.erase(cut);
            }
        } else if (!ch.empty() && static_cast<unsigned char>(ch[0]) >= 0x20 && ch != "\x7f") {
            text += ch;
        } else {
            return std::string("continue");
        }
        app.tk().call({"focus", search_entry});
        app.tk().set_var(search_var, text);
        app.tk().call({search_entry, "icursor", "end"});
        return std::string("break");  // the list does not act on the key
    }, "phrase list key", page);
    // %A (the character) is not among the bridge's event fields, so the
    // binding passes it to the command itself.
    tk.eval("bind " + phrase_tree + " <KeyPress> {if {[" + key_cmd + " %K %A] eq {break}} break}");
    auto move = [this](int dir) {
        std::vector<std::string> rows = tcl_list(app.tk(), app.tk().call({phrase_tree, "children", ""}));
        if (rows.empty()) return;
        const std::string sel = app.tk().call({phrase_tree, "selection"});
        std::string target;
        if (sel.empty()) {
            target = dir > 0 ? rows.front() : rows.back();
        } else {
            const std::string cur = tcl_list(app.tk(), sel).front();
            size_t i = 0;
            while (i < rows.size() && rows[i] != cur) ++i;
            if (dir > 0) target = i + 1 < rows.size() ? rows[i + 1] : rows.back();
            else target = i > 0 && i < rows.size() ? rows[i - 1] : rows.front();
        }
        app.tk().call({phrase_tree, "selection", "set", std::vector<std::string>{target}});
        app.tk().call({phrase_tree, "focus", target});
        app.tk().call({phrase_tree, "see", target});
        app.tk().call({"focus", phrase_tree});
    };
    tk.bind(search_entry, "<Down>", [move](const tk::Event&) { move(1); return true; },
            tk::BindMode::replace, "phrase search Down");
    tk.bind(search_entry, "<Up>", [move](const tk::Event&) { move(-1); return true; },
            tk::BindMode::replace, "phrase search Up");
    tk.bind(search_entry, "<Return>", [this](const tk::Event&) {
        _phrase_copy_first();
        return true;
    }, tk::BindMode::replace, "phrase search Return");
    tk.call({"trace", "add", "variable", search_var, "write",
             tk.command([this](const std::vector<std::string>&) {
                 _on_phrase_search();
                 return std::string();
             }, "phrase search trace", page)});
    _update_phrase_list();
    tk.after(100, [this] {
        if (app.tk().exists(search_entry)) app.tk().call({"focus", search_entry});
    });
}

void PhrasesPage::_update_phrase_list() {
    if (phrase_tree.empty() || !app.tk().exists(phrase_tree)) return;
    app.tk().call({phrase_tree, "delete", app.tk().call({phrase_tree, "children", ""})});
    int n = 0;
    for (const auto& ph : app.data().phrases) {
        // The store gives every phrase an id of its own; an entry that is not a
        // phrase at all (not an object) is kept in the file but has no row.
        if (!ph.is_object()) continue;
        std::string preview = json_text(ph, "content");
        for (auto& c : preview)
            if (c == '\n') c = ' ';
        preview = utf8_prefix(preview, 80);
        app.tk().call({phrase_tree, "insert", "", "end", "-id", json_text(ph, "id"), "-values",
                   std::vector<std::string>{json_text(ph, "name"), preview}});
        ++n;
    }
    status_text_ = app._p("phrase_status",
                          "{n} fraser | ↑↓ navigera | Enter = kopiera till urklipp | Dubbelklick = redigera",
                          {{"n", n}});
    app.tk().call({phrase_status_label, "configure", "-text", status_text_});
}

void PhrasesPage::on_shown(Reached how) {
    if (how == Reached::window_shown) {
        _phrase_reset_search();
    } else if (!search_entry.empty() && app.tk().exists(search_entry)) {
        app.tk().call({"focus", search_entry});
    }
}

void PhrasesPage::_phrase_reset_search() {
    if (search_entry.empty()) return;
    app.tk().set_var(search_var, "");
    app.tk().after(50, [this] {
        if (app.tk().exists(search_entry)) app.tk().call({"focus", search_entry});
    });
}

void PhrasesPage::_on_phrase_search() {
    // A "nothing copied" note lasts until the text changes.
    if (!phrase_status_label.empty()) app.tk().call({phrase_status_label, "configure", "-text", status_text_});
    const std::string q = strip(app.tk().get_var(search_var));
    std::string target;
    if (q.empty()) {
        const auto rows = tcl_list(app.tk(), app.tk().call({phrase_tree, "children", ""}));
        if (rows.empty()) return;
        target = rows.front();
    } else {
        const ojson* match = app.data().find_best_match(q);
        if (!match) return;
        target = json_text(*match, "id");
        if (target.empty() || app.tk().call({phrase_tree, "exists", target}) != "1") return;
    }
    app.tk().call({phrase_tree, "selection", "set", std::vector<std::string>{target}});
    app.tk().call({phrase_tree, "focus", target});
    app.tk().call({phrase_tree, "see", target});
}

const ojson* PhrasesPage::_get_phrase_by_id(const std::string& phrase_id) const {
    for (const auto& ph : app.data().phrases)
        if (ph.is_object() && json_text(ph, "id") == phrase_id) return &ph;
    return nullptr;
}

void PhrasesPage::_copy_to_clipboard(const std::string& content, const std::string& name) {
    tk::set_clipboard(app.tk(), content);
    platform::log_line("  Kopierat: '" + name + "' (" + std::to_string(utf8_length(content)) + " tecken)");
}

void PhrasesPage::_on_phrase_copy_and_hide() {
    const auto sel = tcl_list(app.tk(), app.tk().call({phrase_tree, "selection"}));
    if (sel.empty()) return;
    if (const ojson* ph = _get_phrase_by_id(sel.front()))
        _copy_to_clipboard(json_text(*ph, "content"), json_text(*ph, "name"));
}

void PhrasesPage::_phrase_copy_first() {
    const std::string q = strip(app.tk().get_var(search_var));
    if (!q.empty()) {
        // Only what the text selects is copied. Without a match the list keeps
        // an earlier selection, which is not what the user asked for: copying
        // it would put an unrelated phrase into a record.
        if (const ojson* ph = app.data().find_best_match(q)) {
            _copy_to_clipboard(json_text(*ph, "content"), json_text(*ph, "name"));
        } else {
            app.tk().call({phrase_status_label, "configure", "-text",
                           app._p("phrase_no_match", "No phrase matches \"{text}\": nothing was copied",
                                  {{"text", q}})});
            platform::log_line("  Ingen fras matchar sökningen — inget kopierat");
        }
        return;
    }
    auto sel = tcl_list(app.tk(), app.tk().call({phrase_tree, "selection"}));
    if (sel.empty()) sel = tcl_list(app.tk(), app.tk().call({phrase_tree, "children", ""}));
    if (sel.empty()) return;
    if (const ojson* ph = _get_phrase_by_id(sel.front()))
        _copy_to_clipboard(json_text(*ph, "content"), json_text(*ph, "name"));
}

namespace {

// The shared layout of the add and edit dialogs; returns the button row.
std::string build_phrase_dialog(OmbrixApp& app, PhrasesPage::PhraseDialog& d, const std::string& title,
                                const std::string& name, const std::string& content) {
    tk::Interp& tk = app.tk();
    d.top = tk.widget("toplevel", app.root, {"-background", app._t_bg});
    tk::set_title(tk, d.top, title);
    tk.call({"wm", "geometry", d.top, "650x450"});
    tk.try_call({"wm", "attributes", d.top, "-topmost", 1});
    ui::make_transient(tk, d.top);
    const std::string f = tk.widget("ttk::frame", d.top, {"-padding", 12});
    tk.call({"pack", f, "-fill", "both", "-expand", 1});
    tk.call({"pack", tk.widget("ttk::label", f, {"-text", app._p("phrase_name_label", "Abbreviation (name):")}),
             "-anchor", "w"});
    d.name_entry = tk.widget("ttk::entry", f, {});
    tk.call({d.name_entry, "insert", 0, name});
    tk.call({"pack", d.name_entry, "-fill", "x", "-pady", "0 8"});
    tk.call({"pack", tk.widget("ttk::label", f, {"-text", app._p("phrase_content_label", "Content:")}),
             "-anchor", "w"});
    d.text = tk.widget("text", f, {"-height", 14, "-wrap", "word", "-background", "#FFFFFF", "-foreground",
                                   "#2A231C", "-insertbackground", "#2A231C", "-font", tk::Font{"Consolas", 10},
                                   "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 1,
                                   "-highlightbackground", "#D4C5B0"});
    tk.call({d.text, "insert", "1.0", content});
    tk.call({"pack", d.text, "-fill", "both", "-expand", 1, "-pady", "0 8"});
    const std::string row = tk.widget("ttk::frame", f, {});
    tk.call({"pack", row, "-fill", "x"});
    d.count = tk.widget("ttk::label", row, {"-style", "Sub.TLabel"});
    tk.call({"pack", d.count, "-side", "left"});
    auto update_count = [&tk, d] {
        const std::string c = rstrip(tk.call({d.text, "get", "1.0", "end-1c"}));
        tk.call({d.count, "configure", "-text",
                 omb::_p("phrase_chars", "{n} characters", {{"n", static_cast<long long>(utf8_length(c))}})});
    };
    update_count();
    tk.bind(d.text, "<KeyRelease>", [update_count](const tk::Event&) {
        update_count();
        return false;
    }, tk::BindMode::append, "phrase character count");
    return row;
}

}  // namespace

bool PhrasesPage::_phrase_dialog_fields(const PhraseDialog& d, std::string& name, std::string& content) {
    name = strip(app.tk().call({d.name_entry, "get"}));
    content = rstrip(app.tk().call({d.text, "get", "1.0", "end-1c"}));
    if (!name.empty() && !content.empty()) return true;
    app._show_warning(d.top, app._p("phrase_missing", "Missing"), app._p("phrase_missing_msg", "Fill in all fields."));
    return false;
}

void PhrasesPage::_phrase_dialog_store(const PhraseDialog& d, const std::function<void()>& change) {
    try {
        change();
    } catch (const std::exception& e) {
        // The dialog stays open with the user's text.
        app._show_warning(d.top, "Error", std::string("Could not save:\n") + e.what());
        return;
    }
    app.tk().destroy(d.top);
    _update_phrase_list();
}

void PhrasesPage::_add_phrase_dialog() {
    PhraseDialog& d = _phrase_dialog;
    const std::string row = build_phrase_dialog(app, d, app._p("phrase_add_title", "Add new phrase"), "", "");
    const std::string top = d.top;
    auto save = [this, d] {
        std::string name, content;
        if (_phrase_dialog_fields(d, name, content)) _phrase_dialog_store(d, [&] { app.data().add_phrase(name, content); });
    };
    const std::string btn = app.tk().widget("ttk::button", row, {"-text", app._p("phrase_save_new", "Save new phrase"),
        "-style", "Accent.TButton", "-command", app.tk().command([save](const std::vector<std::string>&) {
            save();
            return std::string();
        }, "save new phrase", top)});
    app.tk().call({"pack", btn, "-side", "right"});
    app.tk().bind(top, "<Control-s>", [save](const tk::Event&) { save(); return true; }, tk::BindMode::replace,
              "Ctrl+S");
    app.tk().call({"focus", d.name_entry});
    app.tk().try_call({"grab", "set", top});
}

void PhrasesPage::_edit_phrase_dialog() {
    const auto sel = tcl_list(app.tk(), app.tk().call({phrase_tree, "selection"}));
    if (sel.empty()) return;
    const ojson* ph = _get_phrase_by_id(sel.front());
    if (!ph) return;
    const std::string id = sel.front(), old_name = json_text(*ph, "name");
    PhraseDialog& d = _phrase_dialog;
    const std::string row = build_phrase_dialog(
        app, d, app._p("phrase_edit_title", "Edit phrase: {name}", {{"name", old_name}}), old_name,
        json_text(*ph, "content"));
    const std::string top = d.top;
    auto save = [this, d, id] {
        std::string name, content;
        if (_phrase_dialog_fields(d, name, content))
            _phrase_dialog_store(d, [&] { app.data().update_phrase(id, name, content); });
    };
    auto remove = [this, d, id, old_name] {
        if (app._ask_yes_no(d.top, app._p("phrase_delete", "Delete"),
                        app._p("phrase_delete_confirm", "Delete the phrase \"{name}\"?", {{"name", old_name}})))
            _phrase_dialog_store(d, [&] { app.data().delete_phrase(id); });
    };
    const std::string save_btn = app.tk().widget("ttk::button", row, {"-text", app._p("phrase_save", "Save changes"),
        "-style", "Accent.TButton", "-command", app.tk().command([save](const std::vector<std::string>&) {
            save();
            return std::string();
        }, "save phrase", top)});
    const std::string del_btn = app.tk().widget("ttk::button", row, {"-text", app._p("phrase_delete", "Delete"),
        "-command", app.tk().command([remove](const std::vector<std::string>&) {
            remove();
            return std::string();
        }, "delete phrase", top)});
    app.tk().call({"pack", save_btn, "-side", "right"});
    app.tk().call({"pack", del_btn, "-side", "right", "-padx", "0 8"});
    app.tk().bind(top, "<Control-s>", [save](const tk::Event&) { save(); return true; }, tk::BindMode::replace,
              "Ctrl+S");
    app.tk().call({"focus", d.name_entry});
    app.tk().try_call({"grab", "set", top});
}

}  // namespace omb::app
