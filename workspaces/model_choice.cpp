#include "workspaces/model_choice.h"

#include <algorithm>
#include <map>

namespace omb::workspaces {

double model_size_b(const std::string& name) {
    static const std::map<std::string, double> sizes = {
        {"claude-haiku", 0.5}, {"gemma4:e4b", 3.0}, {"gemma3:4b", 3.1}, {"mistral", 4.1}, {"llama3:8b", 4.7}};
    auto it = sizes.find(name);
    return it == sizes.end() ? 99.0 : it->second;
}

std::vector<std::string> sort_by_model_size(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return model_size_b(a) < model_size_b(b); });
    return names;
}

ModelChoice choose_models(PageKind page, Flow flow, const std::vector<std::string>& ticked,
                          const std::string& default_model,
                          const std::function<bool(const std::string&)>& is_cloud) {
    ModelChoice c;
    auto default_or_none = [&] {
        if (!default_model.empty()) c.models = {default_model};
    };
    auto first_or = [&](bool default_when_none) {
        if (!ticked.empty()) c.models = {ticked.front()};
        else if (default_when_none) default_or_none();
    };
    switch (page) {
    case PageKind::dictation:
        break;
    case PageKind::consultation:
        if (flow == Flow::watch_folder) {
            if (ticked.empty()) default_or_none();
            else c.models = ticked;
            c.streamed = true;
        } else if (ticked.size() >= 2) {
            c.models = ticked;
            c.several = true;
        } else if (flow == Flow::import) {
            if (ticked.empty()) default_or_none();
            else c.models = ticked;
        } else if (ticked.size() == 1) {
            // Live: a local model writes inside the pipeline; the cloud one
            // after its stop, streamed.
            if (is_cloud && is_cloud(ticked.front())) {
                c.models = ticked;
                c.streamed = true;
            } else {
                c.pipeline_llm_model = ticked.front();
            }
        }
        break;
    case PageKind::interview:
        first_or(flow == Flow::watch_folder);
        c.streamed = !c.models.empty();
        break;
    case PageKind::meetings:
        first_or(flow == Flow::watch_folder);
        c.streamed = flow == Flow::watch_folder && !c.models.empty();
        break;
    }
    return c;
}

}  // namespace omb::workspaces
