#include "ehr/atspi_desktop.h"

#include <string>
#include <vector>

#include "ehr/atspi_element.h"
#include "ehr/x11_calendar.h"
#include "ehr/x11_desktop.h"
#include "platform/x11_windows.h"

namespace omb::ehr {

namespace {

using namespace atspi;

class AtspiDesktop : public Desktop {
public:
    explicit AtspiDesktop(std::shared_ptr<AtspiContext> c) : c_(std::move(c)) {}

    Result<std::vector<ElementPtr>> top_level_windows() override {
        AtspiElement root(c_, AtspiBus::root());
        auto apps = root.children();
        if (!apps) return apps.err();
        std::vector<ElementPtr> out;
        for (const ElementPtr& app : *apps) {
            // A program that hangs or quits while we list is left out, not fatal.
            auto wins = app->children();
            if (!wins) continue;
            for (const ElementPtr& w : *wins) {
                auto r = static_cast<AtspiElement&>(*w).role();
                if (r && is_top_level_role(*r)) out.push_back(w);
            }
        }
        return out;
    }

    Result<ElementPtr> element_of_window(std::uint32_t id) override {
        if (!c_->x11) return fail("no display");
        auto pid = c_->x11->pid(id);
        if (!pid) return fail(pid.error);
        auto title = c_->x11->title(id);
        if (!title) return fail(title.error);
        auto tops = top_level_windows();
        if (!tops) return tops.err();
        for (const ElementPtr& e : *tops) {
            auto& a = static_cast<AtspiElement&>(*e);
            auto p = a.process_id();
            auto n = a.name();
            if (p && *p == *pid && n && *n == *title) return e;
        }
        return fail("no accessible window for the X window");
    }

    // The focused control of the active window: its FOCUSED descendant.
    Result<FocusedControl> focused_control() override {
        auto frame = active_frame();
        if (!frame) return frame.err();
        FocusedControl out;
        if (!*frame) return out;
        AtspiPtr found;
        Status st = (*frame)->walk_descendants([&](const ElementPtr& e) {
            auto& a = static_cast<AtspiElement&>(*e);
            auto s = a.states();
            if (s && s->has(state::focused)) {
                found = std::static_pointer_cast<AtspiElement>(e);
                return false;
            }
            return true;
        });
        if (!found) {
            if (!st) return st.err();
            return out;
        }
        out.element = found;
        out.identity = found->ref().bus + found->ref().path;
        auto r = found->role();
        auto s = found->states();
        if (!r || !s) return fail(r ? s.error() : r.error());
        std::string role_name;
        if (auto t = found->control_type()) role_name = *t;
        out.class_name = focus_class(*r, *s, role_name);
        if (auto t = found->text_content())
            out.text = *t;
        else if (auto n = found->name())
            out.text = *n;
        return out;
    }

private:
    // The top-level window with the ACTIVE state; else the X front window's.
    Result<ElementPtr> active_frame() {
        auto tops = top_level_windows();
        if (!tops) return tops.err();
        for (const ElementPtr& w : *tops) {
            auto s = static_cast<AtspiElement&>(*w).states();
            if (s && s->has(state::active)) return w;
        }
        if (!c_->x11) return ElementPtr();
        auto f = c_->x11->front_window();
        if (!f || *f == 0) return ElementPtr();
        auto e = element_of_window(*f);
        return e ? *e : ElementPtr();
    }

    std::shared_ptr<AtspiContext> c_;
};

}  // namespace

UiaServices atspi_services(const std::string& display) {
    UiaServices s = desktop_services(display);
    std::erase_if(s.missing, [](const std::string& m) { return m.rfind("accessibility bus", 0) == 0; });
    if (!s.desktop) return s;
    auto bus = AtspiBus::open();
    if (!bus) {
        s.missing.push_back("accessibility bus: " + bus.error());
        return s;
    }
    auto c = std::make_shared<AtspiContext>();
    c->bus = *bus;
    c->x11 = std::make_shared<platform::X11Windows>(display);
    if (!c->x11->ok()) c->x11.reset();
    // The registry answers even with no program on the bus; without it no program can be reached.
    AtspiElement root(c, AtspiBus::root());
    if (auto apps = root.children(); !apps) {
        s.missing.push_back("accessibility bus: " + apps.error());
        return s;
    }
    s.desktop = std::make_shared<AtspiDesktop>(c);
    return s;
}

CalendarServices atspi_calendar_services(const std::string& display) {
    CalendarServices s = calendar_desktop_services(display);
    UiaServices uia = atspi_services(display);
    if (uia.desktop) s.desktop = uia.desktop;
    return s;
}

std::shared_ptr<TCUIA> make_atspi_uia(bool verbose) {
    return std::make_shared<TCUIA>([] { return atspi_services(); }, verbose);
}

std::shared_ptr<TCWaiter> make_atspi_waiter(double poll_interval, bool verbose) {
    return std::make_shared<TCWaiter>([] { return atspi_services(); }, poll_interval, verbose);
}

}  // namespace omb::ehr
