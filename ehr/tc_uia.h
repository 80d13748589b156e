// TCUIA: name-based access to the EHR's controls. It finds a control by name,
// control type and automation id, operates it through its patterns with
// fall-backs, waits for controls to come and go, and remembers what it found
// (permanent controls for the life of the main window, others until the next
// action that can change the screen). No operation throws.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ehr/uia_clock.h"
#include "ehr/uia_element.h"
#include "ehr/uia_find.h"

namespace omb::ehr {

using Opt = std::optional<std::string>;

// What the layer works with. A missing desktop or input is named in
// `missing` ("display", "XTest", "accessibility bus"); the layer then logs it
// and finds nothing.
struct UiaServices {
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<PointerInput> input;
    std::shared_ptr<Clock> clock;
    std::vector<std::string> missing;
};
// Called on first use, never by the constructor.
using UiaServicesFactory = std::function<UiaServices()>;
// Runs the factory; a throwing one gives no services, its error named in
// `missing`. The clock is always there.
UiaServices open_services(const UiaServicesFactory& factory);

class TCUIA {
public:
    explicit TCUIA(UiaServicesFactory factory, bool verbose = true, std::ostream* out = nullptr);
    explicit TCUIA(UiaServices services, bool verbose = true, std::ostream* out = nullptr);

    bool verbose;

    bool ensure_tc(bool force_refresh = false);
    ElementPtr tc() const { return _tc_window; }
    void _invalidate_cache() { _cache.clear(); }

    ElementPtr find_control(const Opt& name = {}, const Opt& control_type = {}, const Opt& auto_id = {},
                            bool partial_name = false, double timeout = 5, bool refresh = false);
    std::vector<ElementPtr> find_controls(const Opt& name = {}, const Opt& control_type = {},
                                          const Opt& auto_id = {}, bool partial_name = false);
    std::map<size_t, ElementPtr> find_controls_batch(const std::vector<Criteria>& specs);

    // Actions: true when one of the control's methods worked.
    bool select_tree_item(const std::string& name, double timeout = 5, bool partial = false);
    bool click_button(const std::string& name, double timeout = 5, bool partial = false);
    bool invoke_list_item(const std::string& name, double timeout = 5, bool partial = true);
    bool write_value(const std::string& auto_id, const std::string& text, double timeout = 5);
    std::optional<std::string> read_value(const std::string& auto_id, double timeout = 3);
    bool write_field_by_name(const std::string& name, const std::string& text, double timeout = 5,
                             bool partial = false);
    bool invoke_control(const Opt& name = {}, const Opt& auto_id = {}, const Opt& control_type = {},
                        double timeout = 5, bool partial = false);
    bool toggle_checkbox(const Opt& auto_id = {}, const Opt& name = {}, bool desired_state = true,
                         double timeout = 5, bool partial = false);
    bool click_button_by_aid(const std::string& auto_id, double timeout = 5);
    bool select_combobox_item(const Opt& auto_id = {}, const Opt& name = {}, const Opt& value = {},
                              double timeout = 5, bool partial_value = false);
    bool hover_control(const std::string& name, double timeout = 5, bool partial = false,
                       const Opt& control_type = {});

    // Waits: the control must be present now, not merely remembered.
    ElementPtr wait_for_control(const Opt& name = {}, const Opt& control_type = {}, const Opt& auto_id = {},
                                bool partial_name = false, double timeout = 10);
    ElementPtr wait_for_edit(const Opt& auto_id = {}, double timeout = 10);
    bool wait_for_control_gone(const Opt& name = {}, const Opt& control_type = {}, const Opt& auto_id = {},
                               double timeout = 10);

    // EHR shortcuts.
    std::optional<std::string> read_patient_id(const std::string& auto_id = "1433");
    std::optional<std::string> read_patient_search(const std::string& auto_id = "1436");
    bool select_lab_package(const std::string& package_name, double timeout = 5);
    bool navigate_to_journal(double timeout = 5);
    Opt select_journal_heading(const std::string& heading_name, double timeout = 5);
    // Only focuses the heading; the caller pastes the text.
    Opt write_journal_field(const std::string& heading_name, const std::string& text, double timeout = 5);
    std::vector<std::pair<std::string, int>> list_journal_headings();
    bool has_open_journal(double timeout = 1.0);
    std::vector<std::string> get_journal_field_names();
    bool navigate_to_lab(double timeout = 5);
    bool navigate_to_medication(double timeout = 5);
    bool navigate_to_bookings(double timeout = 5);
    bool navigate_to_prescriptions(double timeout = 5);

    // Listings of the main window.
    std::vector<std::pair<std::string, bool>> list_all_tree_items();
    std::vector<std::string> list_all_list_items();
    std::vector<std::pair<std::string, std::string>> list_all_buttons();
    std::vector<std::pair<std::string, std::string>> list_writable_edits();

    // The controls of the main window that stay while the user navigates.
    static const std::vector<std::pair<std::string, std::string>>& permanent_controls();

    size_t transient_cache_size() const { return _cache.size(); }
    size_t permanent_cache_size() const { return _perm_cache.size(); }
    // The clock the layer waits on (started on first use).
    Clock& clock();

private:
    using Key = std::tuple<Opt, Opt, Opt, bool>;

    void log(const std::string& message) const;
    bool start_services();
    void clear_caches();
    ElementPtr cached_alive(std::map<Key, ElementPtr>& cache, const Key& key);
    // A synthetic click (or double click, or move) at the centre of `e`.
    Status pointer_at(Element& e, int kind);
    // Runs `attempts` in order until one works; a fail-safe trip stops the
    // chain. Each failure is logged with its label.
    struct Attempt {
        std::string what;  // e.g. "InvokePattern"
        std::function<Status()> run;
        std::string success_log;
    };
    bool run_chain(const std::string& label, const std::vector<Attempt>& attempts, bool invalidate);
    // Sets a field's value unless it lacks a Value pattern or is read-only.
    bool set_field(Element& e, const std::string& label, const std::string& text);
    void walk_main(const std::function<bool(const ElementPtr&)>& visit, const char* what);

    UiaServicesFactory factory_;
    bool started_ = false;
    UiaServices services_;
    std::ostream* out_;

    ElementPtr _tc_window;
    std::map<Key, ElementPtr> _cache;
    std::map<Key, ElementPtr> _perm_cache;
};

// Pattern helpers shared by the actions: an absent pattern is a failure.
Status invoke_of(Element& e);
Status select_of(Element& e);

}  // namespace omb::ehr
