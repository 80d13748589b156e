// Import audio on the four workspace pages: one chosen file transcribed whole
// on a worker with the transcript growing in its box, then the page's model
// step. The chosen file is only read. GUI thread, except the worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/notes/note.h"
#include "engine/pipeline/segment.h"
#include "workspaces/page_spec.h"

namespace omb::app {
class OmbrixApp;
}

namespace omb::workspaces {

class WorkspacePage;

// Pieces streamed by a model while it writes (the Interview article).
using ImportStream = std::function<void(const std::string& piece)>;

// What an import takes from outside; tests stand in for each.
struct ImportServices {
    // The open-file dialog: "" when cancelled. Default: Tk's dialog.
    std::function<std::string(const std::string& title, const std::string& initial_dir)> ask_audio_file;
    // Transcribes the whole file; `progress` gets the text so far after each
    // kept segment. Default: the preloaded transcriber, else a new one on a
    // copy of the engine settings. Worker thread.
    std::function<engine::Segments(const std::string& path, const std::function<void(const std::string&)>& progress)>
        transcribe;
    // True while the page records. Default: the Stop button is shown.
    std::function<bool(const WorkspacePage&)> is_recording;
    // The ticked models, in list order. Default: none.
    std::function<std::vector<std::string>()> ticked_models;
    // The page's writer for one model (note, article or minutes). Worker thread.
    // Empty: no writer is joined, so the model gives nothing.
    std::function<engine::MaybeNote(PageKind, const std::string& model, const engine::Segments&, const ImportStream&)>
        write;
};

// Starts page `page`'s import: the command of its Import audio button.
void import_audio(app::OmbrixApp& app, WorkspacePage& page, const ImportServices& services);

// Where the file dialog opens: the desktop folder (xdg-user-dir, else
// ~/Desktop) when it exists, else the home folder.
std::string import_start_folder();

// The banner's place while the k-th segment arrives: int(top × (1 − 1/(1 + 0.15k))).
int import_progress(int top, int k);

// The models an import runs: Consultation the ticked ones, else the default
// model when non-empty; Interview and Meetings the first ticked; Dictation none.
std::vector<std::string> import_models(PageKind kind, const std::vector<std::string>& ticked,
                                       const std::string& default_model);

// True while `page`'s own import runs.
bool import_running(const WorkspacePage& page);

}  // namespace omb::workspaces
