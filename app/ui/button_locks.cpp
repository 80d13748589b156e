#include "app/ui/button_locks.h"

namespace omb::ui {

void ButtonLocks::lock(ColorButton& button, const std::string& padlock) {
    auto [it, fresh] = held_.try_emplace(button.path());
    if (fresh) {
        it->second.image = button.cget("image");
        it->second.bg = button.cget("bg");
    }
    ++it->second.count;
    button.configure({{"state", "disabled"}, {"cursor", ""}, {"image", padlock}, {"bg", LOCKED_BG}});
}

void ButtonLocks::unlock(ColorButton& button) {
    auto it = held_.find(button.path());
    if (it == held_.end()) {
        button.configure({{"state", "normal"}, {"cursor", "hand2"}});
        return;
    }
    if (--it->second.count > 0) return;
    const Held h = it->second;
    held_.erase(it);
    button.configure({{"state", "normal"}, {"cursor", "hand2"}, {"image", h.image}, {"bg", h.bg}});
}

int ButtonLocks::count(const ColorButton& button) const {
    auto it = held_.find(button.path());
    return it == held_.end() ? 0 : it->second.count;
}

}  // namespace omb::ui
