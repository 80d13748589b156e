#include "ehr/memory_backend.h"

#include "ehr/tc_uia.h"

namespace omb::ehr::mem {

namespace {

const char* pat_name(Pat p) {
    switch (p) {
        case Pat::Invoke: return "Invoke";
        case Pat::Value: return "Value";
        case Pat::SelectionItem: return "SelectionItem";
        case Pat::ExpandCollapse: return "ExpandCollapse";
        case Pat::Toggle: return "Toggle";
        case Pat::Text: return "Text";
        case Pat::Legacy: return "Legacy";
    }
    return "?";
}

Error gone() { return fail("element not available"); }

// The pattern objects: thin views of a node's state.
struct PatternBase {
    explicit PatternBase(NodePtr n) : node(std::move(n)) {}
    NodePtr node;
};

struct InvokeOf : PatternBase, InvokePattern {
    using PatternBase::PatternBase;
    Status invoke() override {
        if (Status s = node->usable(Pat::Invoke); !s) return s;
        ++node->invokes;
        if (node->on_invoke) node->on_invoke(*node);
        return {};
    }
};

struct ValueOf : PatternBase, ValuePattern {
    using PatternBase::PatternBase;
    Result<std::string> value() override {
        if (Status s = node->usable(Pat::Value); !s) return s.err();
        return node->value;
    }
    Status set_value(const std::string& text) override {
        if (Status s = node->usable(Pat::Value); !s) return s;
        if (node->read_only) return fail("read-only");
        ++node->set_values;
        if (!node->ignores_changes) node->value = text;
        return {};
    }
    Result<bool> read_only() override {
        if (Status s = node->usable(Pat::Value); !s) return s.err();
        return node->read_only;
    }
};

struct SelectionOf : PatternBase, SelectionItemPattern {
    using PatternBase::PatternBase;
    Status pick(bool replace) {
        if (Status s = node->usable(Pat::SelectionItem); !s) return s;
        if (auto p = node->parent.lock(); p && replace)
            for (auto& k : p->kids) k->selected = false;
        node->selected = true;
        ++node->selects;
        if (node->on_select) node->on_select(*node);
        return {};
    }
    Status select() override { return pick(true); }
    Status add_to_selection() override { return pick(false); }
    Result<bool> selected() override {
        if (Status s = node->usable(Pat::SelectionItem); !s) return s.err();
        return node->selected;
    }
};

struct ExpandOf : PatternBase, ExpandCollapsePattern {
    using PatternBase::PatternBase;
    Status expand() override {
        if (Status s = node->usable(Pat::ExpandCollapse); !s) return s;
        ++node->expands;
        node->expanded = true;
        return {};
    }
    Status collapse() override {
        if (Status s = node->usable(Pat::ExpandCollapse); !s) return s;
        ++node->collapses;
        node->expanded = false;
        return {};
    }
};

struct ToggleOf : PatternBase, TogglePattern {
    using PatternBase::PatternBase;
    Result<int> state() override {
        if (Status s = node->usable(Pat::Toggle); !s) return s.err();
        return node->toggle_state;
    }
    Status toggle() override {
        if (Status s = node->usable(Pat::Toggle); !s) return s;
        ++node->toggles;
        if (!node->ignores_changes)
            node->toggle_state = (node->toggle_state + 1) % (node->three_state ? 3 : 2);
        return {};
    }
};

struct TextOf : PatternBase, TextPattern {
    using PatternBase::PatternBase;
    Result<std::string> text() override {
        if (Status s = node->usable(Pat::Text); !s) return s.err();
        return node->value;
    }
};

struct LegacyOf : PatternBase, LegacyPattern {
    using PatternBase::PatternBase;
    template <class T>
    Result<T> get(const T& v) {
        if (Status s = node->usable(Pat::Legacy); !s) return s.err();
        return v;
    }
    Result<std::string> description() override { return get(node->description); }
    Result<std::string> help() override { return get(node->help); }
    Result<std::string> value() override { return get(node->legacy_value); }
    Result<std::uint64_t> state() override { return get(node->legacy_state); }
};

}  // namespace

Node::Node(std::shared_ptr<Counters> counters, std::string type, std::string name, std::string auto_id, Rect rect)
    : name_(std::move(name)), type_(std::move(type)), auto_id_(std::move(auto_id)), rect_(rect),
      counters_(std::move(counters)) {}

NodePtr Node::add(const std::string& type, const std::string& name, const std::string& auto_id, Rect rect) {
    auto n = std::make_shared<Node>(counters_, type, name, auto_id, rect);
    n->parent = weak_from_this();
    kids.push_back(n);
    return n;
}

Node& Node::with(std::initializer_list<Pat> list) {
    patterns.insert(list);
    return *this;
}

void Node::remove() {
    // The parent may hold the last reference: keep the node alive until done.
    NodePtr self = shared_from_this();
    if (auto p = parent.lock()) std::erase(p->kids, self);
    std::vector<Node*> stack{this};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->dead = true;
        for (auto& k : n->kids) stack.push_back(k.get());
    }
}

Status Node::readable() {
    ++counters_->reads;
    if (dead) return gone();
    if (unreadable) return fail("property read failed");
    return {};
}

Status Node::usable(Pat p) {
    if (dead) return gone();
    if (failing.count(p)) return fail(std::string(pat_name(p)) + " failed");
    return {};
}

Result<std::string> Node::name() {
    if (Status s = readable(); !s) return s.err();
    return name_;
}
Result<std::string> Node::control_type() {
    if (Status s = readable(); !s) return s.err();
    return type_;
}
Result<std::string> Node::automation_id() {
    if (Status s = readable(); !s) return s.err();
    return auto_id_;
}
Result<std::string> Node::class_name() {
    if (Status s = readable(); !s) return s.err();
    return class_;
}
Result<Rect> Node::bounds() {
    if (Status s = readable(); !s) return s.err();
    return rect_;
}

Result<std::vector<ElementPtr>> Node::children() {
    if (dead) return gone();
    if (failing_walk) return fail("walk failed");
    return std::vector<ElementPtr>(kids.begin(), kids.end());
}

Status Node::alive() { return dead ? Status(gone()) : Status(); }

template <class P>
PatternResult<P> Node::pattern(Pat p) {
    if (dead) return gone();
    if (!patterns.count(p)) return std::shared_ptr<P>();
    NodePtr self = shared_from_this();
    switch (p) {
        case Pat::Invoke: if constexpr (std::is_same_v<P, InvokePattern>) return std::shared_ptr<P>(std::make_shared<InvokeOf>(self)); break;
        case Pat::Value: if constexpr (std::is_same_v<P, ValuePattern>) return std::shared_ptr<P>(std::make_shared<ValueOf>(self)); break;
        case Pat::SelectionItem: if constexpr (std::is_same_v<P, SelectionItemPattern>) return std::shared_ptr<P>(std::make_shared<SelectionOf>(self)); break;
        case Pat::ExpandCollapse: if constexpr (std::is_same_v<P, ExpandCollapsePattern>) return std::shared_ptr<P>(std::make_shared<ExpandOf>(self)); break;
        case Pat::Toggle: if constexpr (std::is_same_v<P, TogglePattern>) return std::shared_ptr<P>(std::make_shared<ToggleOf>(self)); break;
        case Pat::Text: if constexpr (std::is_same_v<P, TextPattern>) return std::shared_ptr<P>(std::make_shared<TextOf>(self)); break;
        case Pat::Legacy: if constexpr (std::is_same_v<P, LegacyPattern>) return std::shared_ptr<P>(std::make_shared<LegacyOf>(self)); break;
    }
    return std::shared_ptr<P>();
}

PatternResult<InvokePattern> Node::invoke_pattern() { return pattern<InvokePattern>(Pat::Invoke); }
PatternResult<ValuePattern> Node::value_pattern() { return pattern<ValuePattern>(Pat::Value); }
PatternResult<SelectionItemPattern> Node::selection_item_pattern() {
    return pattern<SelectionItemPattern>(Pat::SelectionItem);
}
PatternResult<ExpandCollapsePattern> Node::expand_collapse_pattern() {
    return pattern<ExpandCollapsePattern>(Pat::ExpandCollapse);
}
PatternResult<TogglePattern> Node::toggle_pattern() { return pattern<TogglePattern>(Pat::Toggle); }
PatternResult<TextPattern> Node::text_pattern() { return pattern<TextPattern>(Pat::Text); }
PatternResult<LegacyPattern> Node::legacy_pattern() { return pattern<LegacyPattern>(Pat::Legacy); }

Status Node::client_select() {
    if (dead) return gone();
    ++client_selects;
    selected = true;
    return {};
}

Status Node::walk_descendants(const std::function<bool(const ElementPtr&)>& visit) {
    ++counters_->walks;
    return Element::walk_descendants(visit);
}

Result<std::vector<ElementPtr>> Desktop::top_level_windows() {
    if (!listing_error.empty()) return fail(listing_error);
    return std::vector<ElementPtr>(windows.begin(), windows.end());
}

Result<ElementPtr> Desktop::element_of_window(std::uint32_t window_id) {
    auto it = by_window_id.find(window_id);
    if (it == by_window_id.end()) return fail("no such window");
    return ElementPtr(it->second);
}

Result<FocusedControl> Desktop::focused_control() { return focus; }

void VirtualClock::sleep(duration d) {
    ++sleeps;
    now_ += d;
    while (!due_.empty() && due_.begin()->first <= now_) {
        auto change = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        change();
    }
}

void VirtualClock::at(double seconds, std::function<void()> change) {
    due_.emplace(start_ + std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)),
                 std::move(change));
}

double VirtualClock::elapsed() const { return std::chrono::duration<double>(now_ - start_).count(); }

NodePtr PointerRecorder::hit_test(int x, int y) {
    // Later windows lie on top. Within a window the deepest node under the
    // point wins (a later one on a tie), whether or not its parents contain
    // the point: drop-down lists lie outside their combo box.
    auto inside = [&](const Node& n) {
        return !n.dead && x >= n.rect_.left && x < n.rect_.right && y >= n.rect_.top && y < n.rect_.bottom;
    };
    for (auto w = desktop_->windows.rbegin(); w != desktop_->windows.rend(); ++w) {
        if (!inside(**w)) continue;
        NodePtr best = *w;
        size_t best_depth = 0;
        std::vector<std::pair<NodePtr, size_t>> stack{{*w, 0}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (depth > 0 && inside(*n) && depth >= best_depth) {
                best = n;
                best_depth = depth;
            }
            for (auto k = n->kids.rbegin(); k != n->kids.rend(); ++k) stack.emplace_back(*k, depth + 1);
        }
        return best;
    }
    return nullptr;
}

Status PointerRecorder::record(const char* kind, int x, int y) {
    if (fail_safe) return Error{"fail-safe: pointer in a screen corner", ErrorKind::fail_safe};
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return fail("point off screen");
    NodePtr hit = std::string(kind) == "move" ? nullptr : hit_test(x, y);
    events.push_back({kind, x, y, hit});
    if (hit) {
        if (std::string(kind) == "click" && hit->on_click) hit->on_click(*hit);
        if (std::string(kind) == "double" && hit->on_double_click) hit->on_double_click(*hit);
    }
    return {};
}

Status PointerRecorder::move(int x, int y) { return record("move", x, y); }
Status PointerRecorder::click(int x, int y) { return record("click", x, y); }
Status PointerRecorder::double_click(int x, int y) { return record("double", x, y); }

Scene::Scene()
    : counters(std::make_shared<Counters>()), desktop(std::make_shared<Desktop>()),
      clock(std::make_shared<VirtualClock>()), pointer(std::make_shared<PointerRecorder>(desktop)) {}

NodePtr Scene::add_window(const std::string& class_name, const std::string& title, Rect rect) {
    auto w = std::make_shared<Node>(counters, ct::Window, title, "", rect);
    w->class_ = class_name;
    desktop->windows.push_back(w);
    return w;
}

void Scene::close_window(const NodePtr& window) {
    std::erase(desktop->windows, window);
    window->remove();
}

UiaServices Scene::services() { return UiaServices{desktop, pointer, clock, {}}; }

}  // namespace omb::ehr::mem
