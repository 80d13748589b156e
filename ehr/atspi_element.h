// A control of an accessible program as our automation interface's element.
// Every read is a round trip to that program (nothing is cached but the
// object's interface list), so a destroyed control fails its next read.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ehr/atspi_bus.h"
#include "ehr/atspi_roles.h"
#include "ehr/uia_element.h"

namespace omb::platform {
class X11Windows;
}

namespace omb::ehr {

struct AtspiContext {
    std::shared_ptr<AtspiBus> bus;
    std::shared_ptr<platform::X11Windows> x11;  // a top-level window's class; may be empty
};

class AtspiElement : public Element, public std::enable_shared_from_this<AtspiElement> {
public:
    AtspiElement(std::shared_ptr<AtspiContext> c, ObjRef ref) : c_(std::move(c)), ref_(std::move(ref)) {}

    const ObjRef& ref() const { return ref_; }
    AtspiBus& bus() const { return *c_->bus; }

    Result<std::uint32_t> role();
    Result<atspi::States> states();
    Result<bool> has_interface(const char* short_name);  // "Action", "Text", ...
    Result<std::vector<std::string>> action_names();
    // Runs the first action of `names` the control has.
    Status do_action(const std::vector<std::string>& names);
    Result<std::string> text_content();
    Result<ObjRef> parent();
    Result<std::uint32_t> process_id();

    Result<std::string> name() override;
    Result<std::string> control_type() override;
    Result<std::string> automation_id() override;
    Result<std::string> class_name() override;
    Result<Rect> bounds() override;
    Result<std::vector<ElementPtr>> children() override;
    Status alive() override;
    bool same(const Element& other) const override;

    PatternResult<InvokePattern> invoke_pattern() override;
    PatternResult<ValuePattern> value_pattern() override;
    PatternResult<SelectionItemPattern> selection_item_pattern() override;
    PatternResult<ExpandCollapsePattern> expand_collapse_pattern() override;
    PatternResult<TogglePattern> toggle_pattern() override;
    PatternResult<TextPattern> text_pattern() override;
    PatternResult<LegacyPattern> legacy_pattern() override;
    Status client_select() override;

    Status select_in_parent(bool replace);
    Status set_text(const std::string& text);

private:
    std::shared_ptr<AtspiContext> c_;
    ObjRef ref_;
    std::mutex interfaces_mu_;  // the one thing remembered, so the one thing guarded
    std::optional<std::vector<std::string>> interfaces_;
};

using AtspiPtr = std::shared_ptr<AtspiElement>;

// The actions that stand for a click, in the order they are tried.
const std::vector<std::string>& click_actions();

}  // namespace omb::ehr
