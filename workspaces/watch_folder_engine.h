// The watch folders on the real engine: files transcribed by the engine's
// recogniser, the page's models run through the summary routing by the
// watch-folder rules of which models run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/llm/ollama_client.h"
#include "workspaces/page_engine.h"
#include "workspaces/watch_folder_module.h"

namespace omb::app {
class SpeechPreload;
}

namespace omb::workspaces {

// The models of a watched file: on the Consultation every ticked model in
// order, on Interview and Meetings the first ticked one; without ticks the
// default model when there is one; none on Dictation.
std::vector<std::string> watch_models(PageKind page, const std::vector<std::string>& ticked,
                                      const std::string& default_model);

// The ticked models and the routing's writers as the loops use them.

// The routing's writers, callable on the loop thread.
struct WatchWriters {
    std::function<engine::MaybeNote(const std::string& model, engine::Segments& segments,
                                    const engine::StreamCallback& stream)> run_summarize;
    std::function<engine::MaybeNote(const std::string& model, const engine::Segments& segments,
                                    const engine::StreamCallback& stream)> journ_run_summarize, meet_run_summarize;
    std::function<std::vector<std::string>()> ticked;  // the ticked models, any thread
    std::function<std::string()> default_model;        // "" for none, any thread
    // Before each file's model step: brings the writers' copies of the settings up to date.
    std::function<void()> before_models;
};

// Runs the page's models one after another; a throwing writer becomes an
// outcome with its exception text.
ModelStep make_model_step(WatchWriters writers);

// Transcribes with the shared preloaded recogniser when there is one, else
// with one of its own, made again whenever the engine settings have changed
// (a language switch) since it was made.
TranscribeFile make_file_transcriber(std::shared_ptr<app::SpeechPreload> preload = nullptr);

// Everything the four pages' modules need: the recogniser, and the models of
// the pages' engine seam (its writers, ticks and default model).
std::function<WatchFolderServices(PageKind)> engine_watch_services(app::OmbrixApp& app,
                                                                   std::shared_ptr<PageEngine> engine);

}  // namespace omb::workspaces
