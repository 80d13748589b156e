// The row of model checkboxes on the Consultation page: the cloud model and
// every local model the runtime lists, smallest first, the ticks stored in
// `llm_selected` and handed to workers through the ticked-model snapshot.
#include <algorithm>
#include <iostream>

#include "app/model_row_hooks.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "workspaces/consultation_page.h"
#include "workspaces/model_choice.h"

namespace omb::workspaces {

namespace key = omb::app::settings_key;

std::vector<std::string> ConsultationPage::ticked_models() const {
    std::vector<std::string> out;
    tk::Interp& tk = const_cast<app::OmbrixApp&>(app).tk();
    for (const auto& [name, var] : _llm_model_vars)
        if (tk.get_var(var) == "1") out.push_back(name);
    return out;
}

void ConsultationPage::_upg_refresh_journal_models() {
    std::shared_ptr<PageEngine> eng = services.engine;
    if (_trans_llm_frame.empty() || !eng) return;
    auto list = eng->list_local_models;
    run_worker([this, list] {
        std::vector<std::string> names;
        try {
            if (list) names = list();
        } catch (...) {
            return;
        }
        // An empty listing still rebuilds: a row left from an earlier choice
        // (a cloud entry after a switch to local) must not stay tickable.
        post([this, names] { _upg_rebuild_llm_checkboxes(names); });
    });
}

void ConsultationPage::_upg_rebuild_llm_checkboxes(const std::vector<std::string>& models) {
    tk::Interp& tk = app.tk();
    std::shared_ptr<PageEngine> eng = services.engine;
    try {
        std::vector<std::string> previous = ticked_models();
        if (previous.empty()) previous = app.data().setting_list(key::llm_selected);
        for (const std::string& w : llm_checkbuttons_)
            if (tk.exists(w)) tk.call({"destroy", w});
        llm_checkbuttons_.clear();
        // The cloud model is offered only to a user who chose the cloud; under
        // the local choice a stored cloud tick is not carried over.
        const bool cloud_consent = app._get_ai_consent() == "cloud";
        std::vector<std::string> names = cloud_consent && eng && eng->writers.cloud_models
                                             ? eng->writers.cloud_models()
                                             : std::vector<std::string>{};
        for (const auto& m : models)
            if (std::find(names.begin(), names.end(), m) == names.end()) names.push_back(m);
        names = sort_by_model_size(std::move(names));
        std::vector<std::pair<std::string, std::string>> vars;
        for (const std::string& name : names) {
            const std::string var = "::omb_llm_model_var_" + std::to_string(++llm_var_serial_);
            const bool ticked = std::find(previous.begin(), previous.end(), name) != previous.end();
            tk.set_var(var, ticked ? "1" : "0");
            const bool cloud = eng && eng->writers.is_cloud && eng->writers.is_cloud(name);
            std::string label = name;
            if (cloud) {
                label = "\U0001F7E3 " + name;
            } else if (app::model_row_hooks().model_display_name) {
                const std::string shown = app::model_row_hooks().model_display_name(name);
                if (!shown.empty()) label = shown;
            }
            const std::string cb = tk.widget("checkbutton", _trans_llm_frame,
                {"-text", label, "-variable", var, "-font", tk::Font{"Segoe UI", 8}, "-bg", app._t_bg2,
                 "-selectcolor", app._t_bg, "-activebackground", app._t_bg2, "-fg", cloud ? "#b388ff" : app._t_fg,
                 "-bd", 0, "-highlightthickness", 0});
            tk.configure(cb, {"-command", tk.command([this](const std::vector<std::string>&) {
                _save_llm_selection();
                return std::string();
            }, "model checkbox", cb)});
            tk.call({"pack", cb, "-side", "left", "-padx", std::vector<std::string>{"6", "0"}});
            llm_checkbuttons_.push_back(cb);
            vars.emplace_back(name, var);
        }
        _llm_model_vars = std::move(vars);
        if (eng) eng->ticked->set(ticked_models());
    } catch (const std::exception& e) {
        std::cout << "  \u26A0\uFE0F  _upg_rebuild_llm_checkboxes: " << e.what() << std::endl;
    }
}

void ConsultationPage::_save_llm_selection() {
    const std::vector<std::string> ticked = ticked_models();
    if (services.engine) services.engine->ticked->set(ticked);
    try {
        app._set_setting(key::llm_selected, nlohmann::ordered_json(ticked));
    } catch (...) {
        // The ticks on screen stay; the next change saves again.
    }
}

}  // namespace omb::workspaces
