// An in-memory control tree that tests script: nodes with failure switches
// and counters, a desktop of top-level nodes, a virtual clock whose sleep
// advances time and fires scheduled scene changes, and a pointer recorder
// that hit-tests clicks against the tree.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ehr/uia_clock.h"
#include "ehr/uia_element.h"

namespace omb::ehr {
struct UiaServices;
}

namespace omb::ehr::mem {

struct Counters {
    int reads = 0;  // property reads of any node
    int walks = 0;  // descendant walks started
};

enum class Pat { Invoke, Value, SelectionItem, ExpandCollapse, Toggle, Text, Legacy };

class Node : public Element, public std::enable_shared_from_this<Node> {
public:
    Node(std::shared_ptr<Counters> counters, std::string type, std::string name, std::string auto_id, Rect rect);

    // Adds a child and returns it.
    std::shared_ptr<Node> add(const std::string& type, const std::string& name, const std::string& auto_id = "",
                              Rect rect = {});
    Node& with(std::initializer_list<Pat> list);
    // Takes the node (and its subtree) out of the tree; every read of it fails from then on.
    void remove();

    // State the patterns act on.
    std::string name_, type_, auto_id_, class_;
    Rect rect_;
    std::set<Pat> patterns;
    std::set<Pat> failing;        // present, but every call fails
    bool dead = false;            // every read fails
    bool unreadable = false;      // property reads fail; the node still walks
    bool failing_walk = false;    // reading its children fails
    std::string value;
    bool read_only = false;
    bool ignores_changes = false; // a set or toggle succeeds and changes nothing
    int toggle_state = 0;
    bool three_state = false;
    bool selected = false;
    bool expanded = false;
    std::string description, help, legacy_value;
    std::uint64_t legacy_state = 0;
    std::function<void(Node&)> on_invoke, on_select, on_click, on_double_click;
    int invokes = 0, selects = 0, toggles = 0, set_values = 0, client_selects = 0, expands = 0, collapses = 0;

    std::vector<std::shared_ptr<Node>> kids;
    std::weak_ptr<Node> parent;

    Result<std::string> name() override;
    Result<std::string> control_type() override;
    Result<std::string> automation_id() override;
    Result<std::string> class_name() override;
    Result<Rect> bounds() override;
    Result<std::vector<ElementPtr>> children() override;
    Status alive() override;
    bool same(const Element& other) const override { return this == &other; }
    PatternResult<InvokePattern> invoke_pattern() override;
    PatternResult<ValuePattern> value_pattern() override;
    PatternResult<SelectionItemPattern> selection_item_pattern() override;
    PatternResult<ExpandCollapsePattern> expand_collapse_pattern() override;
    PatternResult<TogglePattern> toggle_pattern() override;
    PatternResult<TextPattern> text_pattern() override;
    PatternResult<LegacyPattern> legacy_pattern() override;
    Status client_select() override;
    Status walk_descendants(const std::function<bool(const ElementPtr&)>& visit) override;

    // For the pattern objects: a failure when the node is dead or the pattern is switched to fail.
    Status usable(Pat p);
    Status readable();
    Counters& counters() { return *counters_; }

private:
    template <class P>
    PatternResult<P> pattern(Pat p);
    std::shared_ptr<Counters> counters_;
};

using NodePtr = std::shared_ptr<Node>;

// The desktop: top-level nodes in listing order.
class Desktop : public ehr::Desktop {
public:
    std::vector<NodePtr> windows;
    std::string listing_error;  // non-empty: listing fails with it
    FocusedControl focus;
    Result<std::vector<ElementPtr>> top_level_windows() override;
    Result<ElementPtr> element_of_window(std::uint32_t window_id) override;
    Result<FocusedControl> focused_control() override;
    std::map<std::uint32_t, NodePtr> by_window_id;
};

// Sleep advances time at once and runs the scene changes that fall due.
class VirtualClock : public Clock {
public:
    time_point now() override { return now_; }
    void sleep(duration d) override;
    LocalDate today() override { return today_; }
    // Runs `change` when the clock reaches `seconds` after its start.
    void at(double seconds, std::function<void()> change);
    double elapsed() const;
    int sleeps = 0;
    LocalDate today_{2026, 1, 15};

private:
    time_point start_ = time_point{} + std::chrono::hours(1);
    time_point now_ = start_;
    std::multimap<time_point, std::function<void()>> due_;
};

// Records synthetic pointer actions and delivers clicks to the deepest live
// node under the point.
class PointerRecorder : public PointerInput {
public:
    struct Event {
        std::string kind;  // "move", "click", "double"
        int x, y;
        NodePtr hit;
    };
    explicit PointerRecorder(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    Status move(int x, int y) override;
    Status click(int x, int y) override;
    Status double_click(int x, int y) override;
    std::vector<Event> events;
    int screen_width = 1280, screen_height = 1024;
    bool fail_safe = false;  // every action trips the fail-safe
    NodePtr hit_test(int x, int y);

private:
    Status record(const char* kind, int x, int y);
    std::shared_ptr<Desktop> desktop_;
};

// One scriptable world: its desktop, clock, pointer and counters.
struct Scene {
    Scene();
    std::shared_ptr<Counters> counters;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<PointerRecorder> pointer;
    NodePtr add_window(const std::string& class_name, const std::string& title, Rect rect);
    // Takes a window off the desktop; its nodes die.
    void close_window(const NodePtr& window);
    // The services a TCUIA works with over this scene.
    omb::ehr::UiaServices services();
};

}  // namespace omb::ehr::mem
