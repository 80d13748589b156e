#include "ehr/atspi_element.h"

#include <algorithm>

#include "platform/x11_windows.h"

namespace omb::ehr {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditable = "org.a11y.atspi.EditableText";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kSelection = "org.a11y.atspi.Selection";
constexpr std::uint32_t kScreenCoords = 0;

using namespace atspi;

// A call whose reply is one value of the given reader.
template <class T, class R>
Result<T> one(Result<Reply> r, R read) {
    if (!r) return r.err();
    return (r.value().*read)();
}

Status truth(Result<Reply> r, const char* what) {
    if (!r) return r.err();
    auto b = r.value().boolean();
    if (!b) return b.err();
    if (!*b) return fail(std::string(what) + " refused");
    return {};
}

template <class P, class Impl>
PatternResult<P> make(const AtspiPtr& e) {
    return std::shared_ptr<P>(std::make_shared<Impl>(e));
}
template <class P>
PatternResult<P> none() {
    return std::shared_ptr<P>();
}

struct Base {
    explicit Base(AtspiPtr e) : e(std::move(e)) {}
    AtspiPtr e;
};

struct Invoke : Base, InvokePattern {
    using Base::Base;
    Status invoke() override { return e->do_action(click_actions()); }
};

// Read-only is the absence of the EDITABLE state: a read-only GTK entry
// takes a new text without complaint and keeps its old one.
struct Value : Base, ValuePattern {
    using Base::Base;
    Result<std::string> value() override { return e->text_content(); }
    Status set_value(const std::string& text) override { return e->set_text(text); }
    Result<bool> read_only() override {
        auto s = e->states();
        if (!s) return s.err();
        return !s->has(state::editable);
    }
};

struct Selection : Base, SelectionItemPattern {
    using Base::Base;
    Status select() override { return e->select_in_parent(true); }
    Status add_to_selection() override { return e->select_in_parent(false); }
    Result<bool> selected() override {
        auto s = e->states();
        if (!s) return s.err();
        return s->has(state::selected);
    }
};

struct Expand : Base, ExpandCollapsePattern {
    using Base::Base;
    Status set(bool want) {
        auto s = e->states();
        if (!s) return s.err();
        if (s->has(state::expanded) == want) return {};
        return e->do_action({"expand or contract", "press", "click"});
    }
    Status expand() override { return set(true); }
    Status collapse() override { return set(false); }
};

struct Toggle : Base, TogglePattern {
    using Base::Base;
    Result<int> state() override {
        auto s = e->states();
        if (!s) return s.err();
        if (s->has(state::indeterminate)) return 2;
        return s->has(state::checked) ? 1 : 0;
    }
    Status toggle() override { return e->do_action({"click", "toggle", "activate"}); }
};

struct Text : Base, TextPattern {
    using Base::Base;
    Result<std::string> text() override { return e->text_content(); }
};

struct Legacy : Base, LegacyPattern {
    using Base::Base;
    Result<std::string> description() override {
        return one<std::string>(e->bus().property(e->ref(), kAccessible, "Description"), &Reply::text);
    }
    // The protocol carries no help text.
    Result<std::string> help() override { return std::string(); }
    Result<std::string> value() override {
        auto has = e->has_interface("Text");
        if (!has) return has.err();
        if (!*has) return std::string();
        return e->text_content();
    }
    Result<std::uint64_t> state() override {
        auto s = e->states();
        if (!s) return s.err();
        auto r = e->role();
        if (!r) return r.err();
        return legacy_state(*s, *r);
    }
};

}  // namespace

const std::vector<std::string>& click_actions() {
    static const std::vector<std::string> names = {"click", "activate", "press"};
    return names;
}

Result<std::uint32_t> AtspiElement::role() {
    return one<std::uint32_t>(bus().call(ref_, kAccessible, "GetRole"), &Reply::uint32);
}

Result<States> AtspiElement::states() {
    auto words = one<std::vector<std::uint32_t>>(bus().call(ref_, kAccessible, "GetState"), &Reply::uint32s);
    if (!words) return words.err();
    return States(*words);
}

Result<bool> AtspiElement::has_interface(const char* short_name) {
    std::lock_guard<std::mutex> g(interfaces_mu_);
    if (!interfaces_) {
        auto r = one<std::vector<std::string>>(bus().call(ref_, kAccessible, "GetInterfaces"), &Reply::texts);
        if (!r) return r.err();
        interfaces_ = *r;
    }
    std::string full = std::string("org.a11y.atspi.") + short_name;
    return std::find(interfaces_->begin(), interfaces_->end(), full) != interfaces_->end();
}

Result<std::vector<std::string>> AtspiElement::action_names() {
    auto has = has_interface("Action");
    if (!has) return has.err();
    if (!*has) return std::vector<std::string>{};
    // GetName gives the toolkit's own names; GetActions gives translated ones.
    auto n = one<std::int32_t>(bus().property(ref_, kAction, "NActions"), &Reply::int32);
    if (!n) return n.err();
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < *n && i < 64; ++i) {
        auto name = one<std::string>(bus().call(ref_, kAction, "GetName", {i}), &Reply::text);
        if (!name) return name.err();
        out.push_back(*name);
    }
    return out;
}

Status AtspiElement::do_action(const std::vector<std::string>& names) {
    auto have = action_names();
    if (!have) return have.err();
    for (const std::string& want : names)
        for (size_t i = 0; i < have->size(); ++i)
            if ((*have)[i] == want)
                return truth(bus().call(ref_, kAction, "DoAction", {static_cast<std::int32_t>(i)}), want.c_str());
    return fail("no such action");
}

Result<std::string> AtspiElement::text_content() {
    auto has = has_interface("Text");
    if (!has) return has.err();
    if (!*has) return fail("no text");
    return one<std::string>(bus().call(ref_, kText, "GetText", {std::int32_t{0}, std::int32_t{-1}}), &Reply::text);
}

Result<ObjRef> AtspiElement::parent() {
    return one<ObjRef>(bus().property(ref_, kAccessible, "Parent"), &Reply::object);
}

Result<std::uint32_t> AtspiElement::process_id() { return bus().pid_of(ref_.bus); }

Result<std::string> AtspiElement::name() {
    return one<std::string>(bus().property(ref_, kAccessible, "Name"), &Reply::text);
}

Result<std::string> AtspiElement::control_type() {
    auto r = role();
    if (!r) return r.err();
    if (const char* t = control_type_of_role(*r)) return std::string(t);
    return one<std::string>(bus().call(ref_, kAccessible, "GetRoleName"), &Reply::text);
}

Result<std::string> AtspiElement::automation_id() {
    return one<std::string>(bus().property(ref_, kAccessible, "AccessibleId"), &Reply::text);
}

Result<std::string> AtspiElement::class_name() {
    auto r = role();
    if (!r) return r.err();
    if (!is_top_level_role(*r) || !c_->x11) return std::string();
    // A window's class is its WM_CLASS: the X window of the same process and title.
    auto pid = process_id();
    if (!pid) return pid.err();
    auto title = name();
    if (!title) return title.err();
    auto ids = c_->x11->list();
    if (!ids) return fail(ids.error);
    for (std::uint32_t w : *ids) {
        auto p = c_->x11->pid(w);
        auto t = c_->x11->title(w);
        if (p && *p == *pid && t && *t == *title)
            if (auto c = c_->x11->wm_class(w)) return c->class_name;
    }
    return std::string();
}

Result<Rect> AtspiElement::bounds() {
    auto e = one<ExtentsRect>(bus().call(ref_, kComponent, "GetExtents", {kScreenCoords}), &Reply::extents);
    if (!e) return e.err();
    return Rect{e->x, e->y, e->x + e->width, e->y + e->height};
}

Result<std::vector<ElementPtr>> AtspiElement::children() {
    auto refs = one<std::vector<ObjRef>>(bus().call(ref_, kAccessible, "GetChildren"), &Reply::objects);
    if (!refs) return refs.err();
    std::vector<ElementPtr> out;
    for (ObjRef& k : refs.value())
        if (!k.null()) out.push_back(std::make_shared<AtspiElement>(c_, std::move(k)));
    return out;
}

Status AtspiElement::alive() {
    auto s = states();
    if (!s) return s.err();
    if (s->has(state::defunct)) return fail("the control is gone");
    // A removed control's object may live on in its program, answering every
    // read; it no longer has a place in its parent.
    auto index = one<std::int32_t>(bus().call(ref_, kAccessible, "GetIndexInParent"), &Reply::int32);
    if (!index) return index.err();
    if (*index < 0) return fail("the control is gone");
    return {};
}

bool AtspiElement::same(const Element& other) const {
    auto* o = dynamic_cast<const AtspiElement*>(&other);
    return o && o->ref_ == ref_;
}

Status AtspiElement::select_in_parent(bool replace) {
    auto p = parent();
    if (!p) return p.err();
    AtspiElement parent_el(c_, *p);
    auto has = parent_el.has_interface("Selection");
    if (!has) return has.err();
    if (!*has) return fail("the parent has no selection");
    auto index = one<std::int32_t>(bus().call(ref_, kAccessible, "GetIndexInParent"), &Reply::int32);
    if (!index) return index.err();
    if (replace) {
        auto multi = parent_el.states();
        if (!multi) return multi.err();
        // A single-selection container replaces its selection by itself.
        if (multi->has(state::multiselectable))
            if (Status s = truth(bus().call(*p, kSelection, "ClearSelection"), "clear selection"); !s) return s;
    }
    return truth(bus().call(*p, kSelection, "SelectChild", {*index}), "select");
}

Status AtspiElement::set_text(const std::string& text) {
    auto has = has_interface("EditableText");
    if (!has) return has.err();
    if (!*has) return fail("not editable");
    auto s = states();
    if (!s) return s.err();
    if (!s->has(state::editable)) return fail("read-only");
    return truth(bus().call(ref_, kEditable, "SetTextContents", {text}), "set text");
}

PatternResult<InvokePattern> AtspiElement::invoke_pattern() {
    auto names = action_names();
    if (!names) return names.err();
    for (const std::string& want : click_actions())
        if (std::find(names->begin(), names->end(), want) != names->end())
            return make<InvokePattern, Invoke>(shared_from_this());
    return none<InvokePattern>();
}

PatternResult<ValuePattern> AtspiElement::value_pattern() {
    auto editable = has_interface("EditableText");
    if (!editable) return editable.err();
    if (*editable) return make<ValuePattern, Value>(shared_from_this());
    return none<ValuePattern>();
}

PatternResult<SelectionItemPattern> AtspiElement::selection_item_pattern() {
    auto s = states();
    if (!s) return s.err();
    if (!s->has(state::selectable)) return none<SelectionItemPattern>();
    return make<SelectionItemPattern, Selection>(shared_from_this());
}

PatternResult<ExpandCollapsePattern> AtspiElement::expand_collapse_pattern() {
    auto s = states();
    if (!s) return s.err();
    if (s->has(state::expandable)) return make<ExpandCollapsePattern, Expand>(shared_from_this());
    auto r = role();
    if (!r) return r.err();
    if (*r == role::combo_box) return make<ExpandCollapsePattern, Expand>(shared_from_this());
    return none<ExpandCollapsePattern>();
}

PatternResult<TogglePattern> AtspiElement::toggle_pattern() {
    auto r = role();
    if (!r) return r.err();
    if (*r != role::check_box) {
        auto s = states();
        if (!s) return s.err();
        if (!s->has(state::checkable)) return none<TogglePattern>();
    }
    return make<TogglePattern, Toggle>(shared_from_this());
}

PatternResult<TextPattern> AtspiElement::text_pattern() {
    auto has = has_interface("Text");
    if (!has) return has.err();
    if (!*has) return none<TextPattern>();
    return make<TextPattern, Text>(shared_from_this());
}

PatternResult<LegacyPattern> AtspiElement::legacy_pattern() { return make<LegacyPattern, Legacy>(shared_from_this()); }

Status AtspiElement::client_select() {
    return truth(bus().call(ref_, kComponent, "GrabFocus"), "grab focus");
}

}  // namespace omb::ehr
