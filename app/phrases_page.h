// The Phrases page: a library of named text snippets. Typing jumps to the
// best match without hiding any phrase; Enter copies the phrase's text; small
// modal dialogs add, edit and delete phrases. The phrases, their ids and the
// best-match order belong to the data store; this page shows and edits them.
#pragma once

#include <functional>
#include <string>

#include "app/data_manager.h"
#include "app/page.h"

namespace omb::app {

class PhrasesPage : public Page {
public:
    using Page::Page;

    void build(const std::string& frame) override { _build_phrase_tab(frame); }
    void on_window_shown() override { _update_phrase_list(); }
    void on_shown(Reached how) override;

    void _build_phrase_tab(const std::string& frame);
    // Refills the list from the store (stored order, no row selected).
    void _update_phrase_list();
    // Empties the search text and gives the search field the focus (50 ms later).
    void _phrase_reset_search();
    void _on_phrase_search();
    // Return in the search field: the phrase its text selects; with an empty
    // text the selected row, else the first. Text that matches nothing copies
    // nothing and says so on the status line.
    void _phrase_copy_first();
    void _on_phrase_copy_and_hide();
    const ojson* _get_phrase_by_id(const std::string& phrase_id) const;
    void _copy_to_clipboard(const std::string& content, const std::string& name);
    void _edit_phrase_dialog();
    void _add_phrase_dialog();

    std::string search_var = "::omb_phrase_search";
    std::string search_entry;  // the search field, once built
    std::string phrase_tree, phrase_status_label;
    struct PhraseDialog {
        std::string top, name_entry, text, count;
    } _phrase_dialog;  // the open dialog's widgets

private:
    std::string status_text_;  // the status line's count and key help
    // The dialog's two fields; false, after a warning, when either is blank.
    bool _phrase_dialog_fields(const PhraseDialog& d, std::string& name, std::string& content);
    // Applies a change to the store: a failure is shown and the dialog stays with
    // the user's text; otherwise the dialog closes and the list is refilled.
    void _phrase_dialog_store(const PhraseDialog& d, const std::function<void()>& change);
};

}  // namespace omb::app
