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
struct PageEngine;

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
    // True while the page records. Default: its recording flag.
    std::function<bool(const WorkspacePage&)> is_recording;
    // The ticked models, in weight order; the engine's default local model
    // ("" for none); which names are cloud models. Default: from the page engine.
    std::function<std::vector<std::string>()> ticked_models;
    std::function<std::string()> default_model;
    std::function<bool(const std::string&)> is_cloud;
    // The page's writer for one model (note, article or minutes). Worker thread.
    // Default: the page engine's writers.
    std::function<engine::MaybeNote(PageKind, const std::string& model, const engine::Segments&, const ImportStream&)>
        write;
};

// `imports` with each empty entry filled from the page engine `engine` (may be null).
ImportServices with_engine(ImportServices imports, const std::shared_ptr<PageEngine>& engine);

// Starts page `page`'s import: the command of its Import audio button.
void import_audio(app::OmbrixApp& app, WorkspacePage& page, const ImportServices& services);

// Where the file dialog opens: the desktop folder (xdg-user-dir, else
// ~/Desktop) when it exists, else the home folder.
std::string import_start_folder();

// The banner's place while the k-th segment arrives: int(top × (1 − 1/(1 + 0.15k))).
int import_progress(int top, int k);

// True while `page`'s own import runs.
bool import_running(const WorkspacePage& page);

}  // namespace omb::workspaces
