// A page's watch-folder module behind its toggle: the info row or the path
// row with Browse and ✕, the status line, the results list with Open and
// Remove, and the page's watch loop. GUI thread only; the loop reports
// through posts to the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "workspaces/watch_folder_loop.h"
#include "workspaces/workspace_page.h"

namespace omb::workspaces {

// What the modules' loops run; the program fills it from the engine.
struct WatchFolderServices {
    TranscribeFile transcribe;
    ModelStep models;  // none: no model step on any page
    WatchTimings timings;
    // The folder dialog: the chosen folder, "" when cancelled. Empty: Tk's own.
    std::function<std::string(const std::string& title, const std::string& initial)> choose_folder;
    // The loop starts this long after the page build (per page by default).
    std::optional<std::chrono::milliseconds> start_delay;
};

class WatchFolderModule {
public:
    WatchFolderModule(app::OmbrixApp& app, WorkspacePage& page, WatchFolderServices services);
    // Stops the loop and waits for it a little: it posts to this module.
    ~WatchFolderModule();
    WatchFolderModule(const WatchFolderModule&) = delete;
    WatchFolderModule& operator=(const WatchFolderModule&) = delete;

    // Builds the module under the page's anchor, collapsed, and schedules the
    // loop over the saved folder.
    void build();

    // ---- the collapsible module and the folder chooser ----
    void toggle();
    bool collapsed() const { return collapsed_; }
    void _wf_show_active(const std::string& path);
    void _wf_show_inactive();
    void _wf_browse();
    void _wf_remove() { _wf_save(""); }
    void _wf_save(const std::string& path);

    // ---- the loop ----
    void _watch_restart(const std::string& path);
    void _watch_stop();
    bool running() const { return loop_ && !loop_->stopping(); }

    // ---- the results list ----
    void _watch_add_result(const WatchEntry& entry, bool announce = true);
    void _watch_load_selected();
    void _watch_remove_selected();
    const std::vector<WatchEntry>& results() const { return results_; }

    // ---- widgets ----
    std::string module, info_row, path_row, path_entry, status_label, list_frame, listbox;
    std::string path_var;
    std::string status_text() const;

    // The loop's reports, on the GUI thread.
    void on_folder_present(bool present);
    void on_stored(std::vector<WatchEntry> entries);
    void on_file_started(const std::string& name);
    void on_transcribing(const std::string& name, const std::string& text, int kept);
    void on_no_speech(const std::string& name);
    void on_models_starting(const std::string& transcript);
    void on_model_starting(std::size_t i, std::size_t n, const std::string& model);
    void on_model_text(std::size_t i, std::size_t n, const std::string& text, double seconds);
    void on_file_done(const WatchEntry& entry);
    void on_file_failed(const std::string& name, const std::string& error, int tries, bool last);

    // What the loop's posted reports hold of the module.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    app::OmbrixApp& app_;
    WorkspacePage& page_;
    WatchFolderServices services_;
    std::shared_ptr<WatchLoop> loop_;
    std::string folder_;
    std::vector<WatchEntry> results_;
    bool collapsed_ = true, list_visible_ = false;
    // Whether the running file may show itself in the page's boxes.
    bool owns_boxes_ = false;
    std::string shown_transcript_, shown_result_;  // what the module last put in the boxes
    int selected_ = -1;

    void set_status_line(const std::string& s);
    void update_toggle_text();
    bool boxes_free();
    void put_box(const std::string& box, const std::string& text, std::string* remembered);
    void open_entry(std::size_t i);
    std::string file_label() const;
};

// Puts a watch-folder module on each of the four workspace pages of `app`,
// behind each page's toggle; `services` is asked once per page. The pages own
// the modules; the list is for callers that drive them.
std::vector<std::shared_ptr<WatchFolderModule>> add_watch_folders(app::OmbrixApp& app, const std::function<WatchFolderServices(PageKind)>& services);

}  // namespace omb::workspaces
