#include "ehr/memory_windows.h"

#include <algorithm>

namespace omb::ehr::mem {

std::uint32_t WindowTable::add(const NodePtr& window, std::uint32_t pid, bool visible) {
    const std::uint32_t id = next_++;
    entries.push_back({window, id, pid, visible});
    desktop_->by_window_id[id] = window;
    return id;
}

WindowTable::Entry* WindowTable::entry(std::uint32_t id) {
    for (Entry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

Result<std::vector<WindowInfo>> WindowTable::windows() {
    if (!desktop_->listing_error.empty()) return fail(desktop_->listing_error);
    std::vector<WindowInfo> out;
    for (const NodePtr& w : desktop_->windows) {
        auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.node == w; });
        if (e == entries.end() || w->dead) continue;
        out.push_back({e->id, w->name_, w->class_, e->visible, w->rect_, e->pid});
    }
    return out;
}

bool WindowTable::exists(std::uint32_t id) {
    Entry* e = entry(id);
    return e && !e->node->dead &&
           std::find(desktop_->windows.begin(), desktop_->windows.end(), e->node) != desktop_->windows.end();
}

Status WindowTable::activate(std::uint32_t id) {
    if (!exists(id)) return fail("no such window");
    activations.push_back(id);
    return {};
}

Status KeyRecorder::chord(const std::vector<std::string>& keys) {
    if (fail_safe) return Error{"fail-safe: pointer in a screen corner", ErrorKind::fail_safe};
    std::string joined;
    for (const std::string& k : keys) joined += (joined.empty() ? "" : "+") + k;
    events.push_back(joined);
    if (joined == "ctrl+a") replace_ = true;
    return {};
}

Status KeyRecorder::type_text(const std::string& text) {
    if (fail_safe) return Error{"fail-safe: pointer in a screen corner", ErrorKind::fail_safe};
    events.push_back("type:" + text);
    if (focused && !focused->dead) {
        if (replace_) focused->value.clear();
        focused->value += text;
    }
    replace_ = false;
    return {};
}

}  // namespace omb::ehr::mem
