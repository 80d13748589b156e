#include "ehr/x11_calendar.h"

#include "ehr/tc_uia.h"
#include "ehr/x11_desktop.h"
#include "platform/x11_input.h"
#include "platform/x11_windows.h"

namespace omb::ehr {

namespace {

using platform::X11Input;
using platform::X11Windows;

Status status(const platform::XStatus& s) {
    if (!s) return Error{s.error, s.fail_safe ? ErrorKind::fail_safe : ErrorKind::failed};
    return {};
}

class X11WindowSystem : public WindowSystem {
public:
    explicit X11WindowSystem(std::shared_ptr<X11Windows> x) : x_(std::move(x)) {}
    Result<std::vector<WindowInfo>> windows() override {
        auto ids = x_->list();
        if (!ids) return fail(ids.error);
        std::vector<WindowInfo> out;
        for (std::uint32_t id : *ids) {
            WindowInfo w;
            w.id = id;
            auto title = x_->title(id);
            auto geometry = x_->geometry(id);
            if (!title || !geometry) continue;  // gone while listing
            w.title = *title;
            if (auto c = x_->wm_class(id)) w.class_name = c->class_name;
            if (auto v = x_->visible(id)) w.visible = *v;
            w.rect = {geometry->x, geometry->y, geometry->x + geometry->width, geometry->y + geometry->height};
            if (auto p = x_->pid(id)) w.pid = *p;
            out.push_back(std::move(w));
        }
        return out;
    }
    bool exists(std::uint32_t id) override { return x_->geometry(id).ok(); }
    Status activate(std::uint32_t id) override { return status(x_->activate(id)); }

private:
    std::shared_ptr<X11Windows> x_;
};

class X11Keys : public KeyInput {
public:
    explicit X11Keys(std::shared_ptr<X11Input> in) : in_(std::move(in)) {}
    Status chord(const std::vector<std::string>& keys) override { return status(in_->chord(keys)); }
    Status type_text(const std::string& text) override { return status(in_->type_text(text)); }

private:
    std::shared_ptr<X11Input> in_;
};

}  // namespace

CalendarServices calendar_desktop_services(const std::string& display) {
    UiaServices uia = desktop_services(display);
    CalendarServices s;
    s.desktop = uia.desktop;
    s.pointer = uia.input;
    s.clock = uia.clock;
    auto windows = std::make_shared<X11Windows>(display);
    if (windows->ok()) s.windows = std::make_shared<X11WindowSystem>(windows);
    auto input = std::make_shared<X11Input>(display);
    if (input->ok()) s.keys = std::make_shared<X11Keys>(input);
    return s;
}

}  // namespace omb::ehr
