// Which models write the text of a recording, an import or a watched file:
// one pure decision over the page, the flow, the ticked models and the
// engine's default local model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "workspaces/page_spec.h"

namespace omb::workspaces {

enum class Flow { live, import, watch_folder };

// Billions of parameters of the known models; 99 for any other name.
double model_size_b(const std::string& name);
// Smallest first; names of equal weight keep their order.
std::vector<std::string> sort_by_model_size(std::vector<std::string> names);

struct ModelChoice {
    // The models the page runs itself, in this order (after the pipeline's
    // stop for a live recording). Empty: no model step of the page's own.
    std::vector<std::string> models;
    // The model the live pipeline may use for its own note ("" for none).
    std::string pipeline_llm_model;
    // Each model's text goes into the result box as it is written.
    bool streamed = false;
    // The Consultation's run of several models into its result list.
    bool several = false;
};

// `ticked`: the ticked names, already in weight order. `default_model`: the
// engine's default local model ("" for none). `is_cloud` says which names
// go to the cloud service.
ModelChoice choose_models(PageKind page, Flow flow, const std::vector<std::string>& ticked,
                          const std::string& default_model,
                          const std::function<bool(const std::string&)>& is_cloud);

}  // namespace omb::workspaces
