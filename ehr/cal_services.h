// What the calendar automation works with besides the control tree: the
// desktop's top-level windows by id (title, class, size, owning process),
// bringing one to the front, and synthetic keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ehr/uia_clock.h"
#include "ehr/uia_element.h"

namespace omb::ehr {

struct WindowInfo {
    std::uint32_t id = 0;
    std::string title, class_name;
    bool visible = false;
    Rect rect;
    std::uint32_t pid = 0;  // 0 when unknown
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual Result<std::vector<WindowInfo>> windows() = 0;  // in enumeration order
    virtual bool exists(std::uint32_t id) = 0;
    virtual Status activate(std::uint32_t id) = 0;
};

class KeyInput {
public:
    virtual ~KeyInput() = default;
    // Key names as the X11 input service spells them ("ctrl", "a", "enter").
    virtual Status chord(const std::vector<std::string>& keys) = 0;
    virtual Status type_text(const std::string& text) = 0;
};

struct CalendarServices {
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<Desktop> desktop;  // the element of a window id
    std::shared_ptr<PointerInput> pointer;
    std::shared_ptr<KeyInput> keys;
    std::shared_ptr<Clock> clock;
};

}  // namespace omb::ehr
