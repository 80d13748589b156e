// TCUIA's actions: each finds its control, then tries the control's methods
// in order until one works. Values written to fields stay out of the log.
#include "ehr/tc_uia.h"

namespace omb::ehr {

namespace {

enum PointerKind { kMove = 0, kClick = 1, kDoubleClick = 2 };

std::string label_of(const Opt& a, const Opt& b, const Opt& c = {}) {
    if (a) return *a;
    if (b) return *b;
    if (c) return *c;
    return "?";
}

template <class P>
Result<std::shared_ptr<P>> need(PatternResult<P> p, const char* pattern) {
    if (!p) return p.err();
    if (!*p) return fail(std::string("saknar ") + pattern);
    return *p;
}

}  // namespace

Status invoke_of(Element& e) {
    auto p = need(e.invoke_pattern(), "InvokePattern");
    if (!p) return p.err();
    return (*p)->invoke();
}

Status select_of(Element& e) {
    auto p = need(e.selection_item_pattern(), "SelectionItemPattern");
    if (!p) return p.err();
    return (*p)->select();
}

Status TCUIA::pointer_at(Element& e, int kind) {
    if (!services_.input) return fail("ingen syntetisk inmatning");
    auto r = e.bounds();
    if (!r) return r.err();
    // An empty rectangle has no point to aim at (a hidden or collapsed control).
    if (r->empty()) return fail("tom rektangel");
    int x = r->centre_x(), y = r->centre_y();
    switch (kind) {
        case kMove: return services_.input->move(x, y);
        case kClick: return services_.input->click(x, y);
        default: return services_.input->double_click(x, y);
    }
}

bool TCUIA::run_chain(const std::string& label, const std::vector<Attempt>& attempts, bool invalidate) {
    for (const Attempt& a : attempts) {
        Status st = a.run();
        if (st) {
            if (invalidate) _invalidate_cache();
            log(a.success_log);
            return true;
        }
        if (st.fail_safe()) {
            log("Syntetisk inmatning avbruten (fail-safe) för '" + label + "': " + st.error());
            return false;
        }
        log(a.what + " misslyckades för '" + label + "': " + st.error());
    }
    return false;
}

bool TCUIA::select_tree_item(const std::string& name, double timeout, bool partial) {
    ElementPtr e = find_control(name, std::string(ct::TreeItem), {}, partial, timeout);
    if (e && run_chain(name,
                       {{"SelectionItemPattern", [&] { return select_of(*e); }, "Valde trädnod: '" + name + "'"},
                        {"InvokePattern", [&] { return invoke_of(*e); },
                         "Valde trädnod (Invoke fallback): '" + name + "'"},
                        {"Klick", [&] { return pointer_at(*e, kClick); },
                         "Valde trädnod (click fallback): '" + name + "'"}},
                       true))
        return true;
    log("Trädnod ej funnen: '" + name + "'");
    return false;
}

bool TCUIA::click_button(const std::string& name, double timeout, bool partial) {
    ElementPtr e = find_control(name, std::string(ct::Button), {}, partial, timeout);
    if (e && run_chain(name,
                       {{"InvokePattern", [&] { return invoke_of(*e); }, "Klickade knapp: '" + name + "'"},
                        {"Klick", [&] { return pointer_at(*e, kClick); },
                         "Klickade knapp (click fallback): '" + name + "'"}},
                       true))
        return true;
    log("Knapp ej funnen: '" + name + "'");
    return false;
}

bool TCUIA::invoke_list_item(const std::string& name, double timeout, bool partial) {
    ElementPtr e = find_control(name, std::string(ct::ListItem), {}, partial, timeout);
    if (!e) e = find_control(name, std::string(ct::DataItem), {}, partial, 0);
    if (e && run_chain(name,
                       {{"InvokePattern", [&] { return invoke_of(*e); }, "Aktiverade listelement: '" + name + "'"},
                        {"SelectionItemPattern", [&] { return select_of(*e); },
                         "Valde listelement: '" + name + "'"},
                        {"Dubbelklick", [&] { return pointer_at(*e, kDoubleClick); },
                         "Dubbelklickade listelement: '" + name + "'"}},
                       true))
        return true;
    log("Listelement ej funnet: '" + name + "'");
    return false;
}

bool TCUIA::set_field(Element& e, const std::string& label, const std::string& text) {
    auto p = e.value_pattern();
    if (!p || !*p) {
        log(label + " saknar ValuePattern");
        return false;
    }
    auto ro = (*p)->read_only();
    if (!ro || *ro) {
        log(label + " är readonly");
        return false;
    }
    Status st = (*p)->set_value(text);
    if (!st) {
        log("SetValue misslyckades för " + label + ": " + st.error());
        return false;
    }
    // The text may be patient data: its length only.
    log("Skrev " + std::to_string(code_points(text)) + " tecken i " + label);
    return true;
}

bool TCUIA::write_value(const std::string& auto_id, const std::string& text, double timeout) {
    ElementPtr e = find_control({}, {}, auto_id, false, timeout);
    if (!e) {
        log("Fält aid=" + auto_id + " ej funnet");
        return false;
    }
    return set_field(*e, "Fält aid=" + auto_id, text);
}

std::optional<std::string> TCUIA::read_value(const std::string& auto_id, double timeout) {
    ElementPtr e = find_control({}, {}, auto_id, false, timeout);
    if (!e) return std::nullopt;
    auto p = e->value_pattern();
    if (!p || !*p) return std::nullopt;
    auto v = (*p)->value();
    if (!v) return std::nullopt;
    return *v;
}

bool TCUIA::write_field_by_name(const std::string& name, const std::string& text, double timeout, bool partial) {
    ElementPtr e = find_control(name, std::string(ct::Edit), {}, partial, timeout);
    if (!e) {
        log("Edit ej funnen: '" + name + "'");
        return false;
    }
    return set_field(*e, "Edit '" + name + "'", text);
}

bool TCUIA::invoke_control(const Opt& name, const Opt& auto_id, const Opt& control_type, double timeout,
                           bool partial) {
    std::string label = label_of(name, auto_id, control_type);
    ElementPtr e = find_control(name, control_type, auto_id, partial, timeout);
    if (e && run_chain(label, {{"InvokePattern", [&] { return invoke_of(*e); }, "Invoke: '" + label + "'"}}, true))
        return true;
    log("Kontroll ej funnen eller ej anropbar: '" + label + "'");
    return false;
}

bool TCUIA::toggle_checkbox(const Opt& auto_id, const Opt& name, bool desired_state, double timeout,
                            bool partial) {
    std::string label = label_of(name, auto_id);
    ElementPtr e = find_control(name, std::string(ct::CheckBox), auto_id, partial, timeout);
    if (!e) {
        log("CheckBox ej funnen: '" + label + "'");
        return false;
    }
    auto p = e->toggle_pattern();
    if (!p || !*p) {
        log("CheckBox '" + label + "' saknar TogglePattern");
        return false;
    }
    const int wanted = desired_state ? 1 : 0;
    auto state = (*p)->state();
    if (state && *state == wanted) return true;
    for (int i = 0; i < 3; ++i) {
        Status st = (*p)->toggle();
        if (!st) {
            log("Toggle misslyckades för '" + label + "': " + st.error());
            return false;
        }
        services_.clock->sleep_seconds(0.1);
        state = (*p)->state();
        if (state && *state == wanted) {
            log("CheckBox '" + label + "' = " + std::to_string(wanted));
            return true;
        }
    }
    log("CheckBox '" + label + "' nådde inte läge " + std::to_string(wanted));
    return false;
}

bool TCUIA::click_button_by_aid(const std::string& auto_id, double timeout) {
    ElementPtr e = find_control({}, {}, auto_id, false, timeout);
    std::string label = "aid=" + auto_id;
    if (e && run_chain(label,
                       {{"InvokePattern", [&] { return invoke_of(*e); }, "Klickade " + label},
                        {"Klick", [&] { return pointer_at(*e, kClick); }, "Klickade " + label + " (click fallback)"}},
                       true))
        return true;
    log("Knapp ej funnen: " + label);
    return false;
}

bool TCUIA::select_combobox_item(const Opt& auto_id, const Opt& name, const Opt& value, double timeout,
                                 bool partial_value) {
    std::string label = label_of(name, auto_id);
    ElementPtr box = find_control(name, std::string(ct::ComboBox), auto_id, false, timeout);
    if (!box) {
        log("ComboBox ej funnen: '" + label + "'");
        return false;
    }
    auto ec = box->expand_collapse_pattern();
    if (!ec || !*ec) {
        log("ComboBox '" + label + "' saknar ExpandCollapsePattern");
        return false;
    }
    Status st = (*ec)->expand();
    if (!st) {
        log("Expand misslyckades för '" + label + "': " + st.error());
        return false;
    }
    services_.clock->sleep_seconds(0.2);
    if (!value) return true;
    ElementPtr item;
    Status walk = box->walk_descendants([&](const ElementPtr& e) {
        auto t = e->control_type();
        auto n = e->name();
        if (!t || *t != ct::ListItem || !n || n->empty()) return true;
        if (partial_value ? contains_folded(*n, *value) : *n == *value) {
            item = e;
            return false;
        }
        return true;
    });
    if (!walk && !item) log("Fel vid descendants() i ComboBox '" + label + "': " + walk.error());
    if (!item) {
        (void)(*ec)->collapse();
        log("Värde '" + *value + "' ej funnet i ComboBox '" + label + "'");
        return false;
    }
    return run_chain(*value,
                     {{"SelectionItemPattern", [&] { return select_of(*item); },
                       "Valde '" + *value + "' i ComboBox '" + label + "'"},
                      {"Klick", [&] { return pointer_at(*item, kClick); },
                       "Valde '" + *value + "' i ComboBox '" + label + "' (click fallback)"}},
                     true);
}

bool TCUIA::hover_control(const std::string& name, double timeout, bool partial, const Opt& control_type) {
    ElementPtr e = find_control(name, control_type, {}, partial, timeout, true);
    if (!e) {
        log("Kontroll ej funnen för hover: '" + name + "'");
        return false;
    }
    auto r = e->bounds();
    Status st = pointer_at(*e, kMove);
    if (!st) {
        log((st.fail_safe() ? "Syntetisk inmatning avbruten (fail-safe) för '" : "Hover misslyckades för '") + name +
            "': " + st.error());
        return false;
    }
    log("Hover: '" + name + "'" +
        (r ? " (" + std::to_string(r->centre_x()) + ", " + std::to_string(r->centre_y()) + ")" : std::string()));
    return true;
}

}  // namespace omb::ehr
