#include "ehr/x11_desktop.h"

#include <cstdio>

#include "platform/x11_input.h"
#include "platform/x11_windows.h"

namespace omb::ehr {

namespace {

using platform::X11Input;
using platform::X11Windows;

template <class T>
Result<T> from(const platform::XResult<T>& r) {
    if (!r) return Error{r.error, r.fail_safe ? ErrorKind::fail_safe : ErrorKind::failed};
    return *r;
}

Status status(const platform::XStatus& s) {
    if (!s) return Error{s.error, s.fail_safe ? ErrorKind::fail_safe : ErrorKind::failed};
    return {};
}

Error no_pattern_reader() { return fail("no accessibility reader for this window"); }

// A top-level window as an element: its controls are not visible through X11.
class WindowElement : public Element {
public:
    WindowElement(std::shared_ptr<X11Windows> x, std::uint32_t id) : x_(std::move(x)), id_(id) {}
    Result<std::string> name() override { return from(x_->title(id_)); }
    Result<std::string> control_type() override { return std::string(ct::Window); }
    Result<std::string> automation_id() override { return std::string(); }
    Result<std::string> class_name() override {
        auto c = x_->wm_class(id_);
        if (!c) return fail(c.error);
        return c->class_name;
    }
    Result<Rect> bounds() override {
        auto g = x_->geometry(id_);
        if (!g) return fail(g.error);
        return Rect{g->x, g->y, g->x + g->width, g->y + g->height};
    }
    Result<std::vector<ElementPtr>> children() override { return std::vector<ElementPtr>{}; }
    Status alive() override {
        auto t = x_->title(id_);
        return t ? Status() : Status(fail(t.error));
    }
    bool same(const Element& other) const override {
        auto* o = dynamic_cast<const WindowElement*>(&other);
        return o && o->id_ == id_;
    }
    PatternResult<InvokePattern> invoke_pattern() override { return std::shared_ptr<InvokePattern>(); }
    PatternResult<ValuePattern> value_pattern() override { return std::shared_ptr<ValuePattern>(); }
    PatternResult<SelectionItemPattern> selection_item_pattern() override {
        return std::shared_ptr<SelectionItemPattern>();
    }
    PatternResult<ExpandCollapsePattern> expand_collapse_pattern() override {
        return std::shared_ptr<ExpandCollapsePattern>();
    }
    PatternResult<TogglePattern> toggle_pattern() override { return std::shared_ptr<TogglePattern>(); }
    PatternResult<TextPattern> text_pattern() override { return std::shared_ptr<TextPattern>(); }
    PatternResult<LegacyPattern> legacy_pattern() override { return std::shared_ptr<LegacyPattern>(); }
    Status client_select() override { return no_pattern_reader(); }

private:
    std::shared_ptr<X11Windows> x_;
    std::uint32_t id_;
};

class X11Desktop : public Desktop {
public:
    explicit X11Desktop(std::shared_ptr<X11Windows> x) : x_(std::move(x)) {}
    Result<std::vector<ElementPtr>> top_level_windows() override {
        auto ids = x_->list();
        if (!ids) return fail(ids.error);
        std::vector<ElementPtr> out;
        for (std::uint32_t id : *ids) out.push_back(std::make_shared<WindowElement>(x_, id));
        return out;
    }
    Result<ElementPtr> element_of_window(std::uint32_t id) override {
        return ElementPtr(std::make_shared<WindowElement>(x_, id));
    }
    Result<FocusedControl> focused_control() override {
        auto f = x_->front_window();
        if (!f) return fail(f.error);
        FocusedControl out;
        if (*f == 0) return out;
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", *f);
        out.identity = id;
        out.element = std::make_shared<WindowElement>(x_, *f);
        if (auto c = x_->wm_class(*f)) out.class_name = c->class_name;
        if (auto t = x_->title(*f)) out.text = *t;
        return out;
    }

private:
    std::shared_ptr<X11Windows> x_;
};

class X11Pointer : public PointerInput {
public:
    explicit X11Pointer(std::shared_ptr<X11Input> in) : in_(std::move(in)) {}
    Status move(int x, int y) override { return status(in_->move(x, y)); }
    Status click(int x, int y) override { return status(in_->click(x, y)); }
    Status double_click(int x, int y) override { return status(in_->double_click(x, y)); }

private:
    std::shared_ptr<X11Input> in_;
};

}  // namespace

UiaServices desktop_services(const std::string& display) {
    UiaServices s;
    s.clock = std::make_shared<SteadyClock>();
    auto windows = std::make_shared<X11Windows>(display);
    if (!windows->ok()) {
        s.missing.push_back("display: " + windows->open_error());
        return s;
    }
    s.desktop = std::make_shared<X11Desktop>(windows);
    auto input = std::make_shared<X11Input>(display);
    if (input->ok())
        s.input = std::make_shared<X11Pointer>(input);
    else
        s.missing.push_back("XTest: " + input->open_error());
    // Controls inside windows are read through the accessibility bus, which
    // this build does not reach: windows are found, their controls are not.
    s.missing.push_back("accessibility bus: controls inside windows cannot be read");
    return s;
}

std::shared_ptr<TCUIA> make_desktop_uia(bool verbose) {
    return std::make_shared<TCUIA>([] { return desktop_services(); }, verbose);
}

std::shared_ptr<TCWaiter> make_desktop_waiter(double poll_interval, bool verbose) {
    return std::make_shared<TCWaiter>([] { return desktop_services(); }, poll_interval, verbose);
}

}  // namespace omb::ehr
