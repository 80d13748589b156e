// The controls of another program as our automation layer sees them: an
// element with its properties and patterns, each read able to fail. Backends
// (in memory for tests, AT-SPI for real programs) implement these interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ehr/uia_result.h"

namespace omb::ehr {

// Control types by their automation names.
namespace ct {
inline constexpr const char* Window = "Window";
inline constexpr const char* Button = "Button";
inline constexpr const char* TreeItem = "TreeItem";
inline constexpr const char* ListItem = "ListItem";
inline constexpr const char* DataItem = "DataItem";
inline constexpr const char* Edit = "Edit";
inline constexpr const char* CheckBox = "CheckBox";
inline constexpr const char* ComboBox = "ComboBox";
inline constexpr const char* List = "List";
inline constexpr const char* MenuItem = "MenuItem";
inline constexpr const char* TabItem = "TabItem";
}  // namespace ct

// Screen pixels; right and bottom are exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    long long area() const { return static_cast<long long>(right - left) * (bottom - top); }
    bool empty() const { return right <= left || bottom <= top; }
    int centre_x() const { return (left + right) / 2; }
    int centre_y() const { return (top + bottom) / 2; }
    bool operator==(const Rect&) const = default;
};

class InvokePattern {
public:
    virtual ~InvokePattern() = default;
    virtual Status invoke() = 0;
};

class ValuePattern {
public:
    virtual ~ValuePattern() = default;
    virtual Result<std::string> value() = 0;
    virtual Status set_value(const std::string& text) = 0;
    virtual Result<bool> read_only() = 0;
};

class SelectionItemPattern {
public:
    virtual ~SelectionItemPattern() = default;
    virtual Status select() = 0;            // replaces the container's selection
    virtual Status add_to_selection() = 0;  // adds to it
    virtual Result<bool> selected() = 0;
};

class ExpandCollapsePattern {
public:
    virtual ~ExpandCollapsePattern() = default;
    virtual Status expand() = 0;
    virtual Status collapse() = 0;
};

// 0 off, 1 on, 2 indeterminate.
class TogglePattern {
public:
    virtual ~TogglePattern() = default;
    virtual Result<int> state() = 0;
    virtual Status toggle() = 0;
};

class TextPattern {
public:
    virtual ~TextPattern() = default;
    virtual Result<std::string> text() = 0;
};

class LegacyPattern {
public:
    virtual ~LegacyPattern() = default;
    virtual Result<std::string> description() = 0;
    virtual Result<std::string> help() = 0;
    virtual Result<std::string> value() = 0;
    virtual Result<std::uint64_t> state() = 0;
};

class Element;
using ElementPtr = std::shared_ptr<Element>;

// A pattern getter gives an empty pointer when the control lacks the pattern,
// and an error when asking failed.
template <class P>
using PatternResult = Result<std::shared_ptr<P>>;

class Element {
public:
    virtual ~Element() = default;

    virtual Result<std::string> name() = 0;          // "" when none
    virtual Result<std::string> control_type() = 0;  // one of ct::
    virtual Result<std::string> automation_id() = 0; // "" when none
    virtual Result<std::string> class_name() = 0;
    virtual Result<Rect> bounds() = 0;
    virtual Result<std::vector<ElementPtr>> children() = 0;
    // A real round trip to the control's program; ok when it still exists.
    virtual Status alive() = 0;
    // The same control as `other` (not merely equal properties).
    virtual bool same(const Element& other) const = 0;

    virtual PatternResult<InvokePattern> invoke_pattern() = 0;
    virtual PatternResult<ValuePattern> value_pattern() = 0;
    virtual PatternResult<SelectionItemPattern> selection_item_pattern() = 0;
    virtual PatternResult<ExpandCollapsePattern> expand_collapse_pattern() = 0;
    virtual PatternResult<TogglePattern> toggle_pattern() = 0;
    virtual PatternResult<TextPattern> text_pattern() = 0;
    virtual PatternResult<LegacyPattern> legacy_pattern() = 0;
    // The automation client's own way of selecting an item, for controls
    // without a SelectionItem pattern.
    virtual Status client_select() = 0;

    // Visits every descendant in pre-order (this element excluded) until
    // `visit` returns false. A failure to read the tree ends the walk with
    // its error; what was visited before stays visited.
    virtual Status walk_descendants(const std::function<bool(const ElementPtr&)>& visit);
};

// A top-level window's focused control, as the window system reports it.
struct FocusedControl {
    ElementPtr element;    // may be empty when only the class and text are known
    std::string identity;  // stable while the control lives
    std::string class_name;
    std::string text;
};

// The desktop: its top-level windows and the keyboard focus.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual Result<std::vector<ElementPtr>> top_level_windows() = 0;
    virtual Result<ElementPtr> element_of_window(std::uint32_t window_id) = 0;
    virtual Result<FocusedControl> focused_control() = 0;
};

// Synthetic pointer input at screen coordinates.
class PointerInput {
public:
    virtual ~PointerInput() = default;
    virtual Status move(int x, int y) = 0;
    virtual Status click(int x, int y) = 0;
    virtual Status double_click(int x, int y) = 0;
};

}  // namespace omb::ehr
