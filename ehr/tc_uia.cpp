// TCUIA's core: services started on first use, the main window, lookups with
// their two caches, and the waits.
#include "ehr/tc_uia.h"

#include <algorithm>
#include <iostream>

namespace omb::ehr {

namespace {

constexpr double kPollSeconds = 0.3;

std::string key_text(const Opt& v) { return v ? *v : std::string(); }

}  // namespace

const std::vector<std::pair<std::string, std::string>>& TCUIA::permanent_controls() {
    static const std::vector<std::pair<std::string, std::string>> controls = {
        {"Beställningar", ct::TreeItem},
        {"Konsultationsärenden", ct::TreeItem},
        {"Recept", ct::TreeItem},
        {"Bokningar", ct::TreeItem},
        {"Journaltext", ct::TreeItem},
        {"Mätvärden", ct::TreeItem},
        {"Sök/välj patient", ct::Button},
        {"Mätvärden/Laboratorielista", ct::Button},
        {"Nytt", ct::Button},
        {"Patientuppgifter", ct::Button},
        {"Läkemedelsjournal", ct::Button},
    };
    return controls;
}

TCUIA::TCUIA(UiaServicesFactory factory, bool verbose_, std::ostream* out)
    : verbose(verbose_), factory_(std::move(factory)), out_(out ? out : &std::cout) {}

TCUIA::TCUIA(UiaServices services, bool verbose_, std::ostream* out)
    : verbose(verbose_), started_(true), services_(std::move(services)), out_(out ? out : &std::cout) {
    if (!services_.clock) services_.clock = std::make_shared<SteadyClock>();
}

void TCUIA::log(const std::string& message) const {
    if (verbose) *out_ << "    [uia] " << message << "\n" << std::flush;
}

UiaServices open_services(const UiaServicesFactory& factory) {
    UiaServices s;
    try {
        if (factory) s = factory();
    } catch (const std::exception& e) {
        s = UiaServices{};
        s.missing.push_back(e.what());
    } catch (...) {
        s = UiaServices{};
        s.missing.push_back("?");
    }
    if (!s.clock) s.clock = std::make_shared<SteadyClock>();
    return s;
}

bool TCUIA::start_services() {
    if (!started_) {
        started_ = true;
        services_ = open_services(factory_);
        for (const std::string& m : services_.missing) log("Saknas: " + m);
    }
    return services_.desktop != nullptr;
}

Clock& TCUIA::clock() {
    start_services();
    return *services_.clock;
}

void TCUIA::clear_caches() {
    _cache.clear();
    _perm_cache.clear();
}

bool TCUIA::ensure_tc(bool force_refresh) {
    if (!start_services()) return false;
    if (_tc_window && !force_refresh) {
        if (_tc_window->alive() && _tc_window->name()) return true;
        _tc_window.reset();
        clear_caches();
    }
    ElementPtr best;
    long long best_area = 0;
    std::string best_title;
    auto windows = services_.desktop->top_level_windows();
    if (!windows) {
        log("Fel vid TC-sökning: " + windows.error());
    } else {
        for (const ElementPtr& w : *windows) {
            if (!w) continue;
            auto cls = w->class_name();
            auto title = w->name();
            auto rect = w->bounds();
            if (!cls || !title || !rect) continue;
            if (!is_ehr_window(*cls, *title)) continue;
            if (rect->empty() || rect->area() <= best_area) continue;
            best = w;
            best_area = rect->area();
            best_title = *title;
        }
    }
    if (!best) {
        log("TC ej hittat");
        return false;
    }
    _tc_window = best;
    clear_caches();
    // The title may name the patient: only its length goes to the log.
    log("TC hittat: fönstertitel med " + std::to_string(code_points(best_title)) + " tecken");
    return true;
}

ElementPtr TCUIA::cached_alive(std::map<Key, ElementPtr>& cache, const Key& key) {
    auto it = cache.find(key);
    if (it == cache.end()) return nullptr;
    // A real round trip: a backend may answer property reads of a dead control from its cache.
    if (it->second && it->second->alive()) return it->second;
    cache.erase(it);
    return nullptr;
}

ElementPtr TCUIA::find_control(const Opt& name, const Opt& control_type, const Opt& auto_id, bool partial_name,
                               double timeout, bool refresh) {
    if (!_tc_window && !ensure_tc()) return nullptr;
    Key key{name, control_type, auto_id, partial_name};
    bool permanent = false;
    if (!partial_name && !auto_id && name && control_type) {
        for (const auto& [n, t] : permanent_controls())
            if (n == *name && t == *control_type) permanent = true;
    }
    if (!refresh) {
        if (permanent)
            if (ElementPtr e = cached_alive(_perm_cache, key)) return e;
        if (ElementPtr e = cached_alive(_cache, key)) return e;
    }
    Criteria c{name, control_type, auto_id, partial_name};
    Clock& clk = *services_.clock;
    auto start = clk.now();
    for (bool first = true;; first = false) {
        if (!first && clk.seconds_since(start) >= timeout) break;
        ElementPtr window = _tc_window;
        if (!window) break;
        auto found = find_first(*window, c);
        if (!found) log("Fel vid descendants(): " + found.error());
        if (found && *found) {
            (permanent ? _perm_cache : _cache)[key] = *found;
            return *found;
        }
        if (timeout <= 0) break;
        clk.sleep_seconds(kPollSeconds);
    }
    return nullptr;
}

std::vector<ElementPtr> TCUIA::find_controls(const Opt& name, const Opt& control_type, const Opt& auto_id,
                                             bool partial_name) {
    if (!_tc_window && !ensure_tc()) return {};
    std::vector<ElementPtr> partial;
    auto all = find_all(*_tc_window, Criteria{name, control_type, auto_id, partial_name}, Scope::descendants,
                        &partial);
    if (!all) {
        log("Fel vid descendants(): " + all.error());
        return partial;
    }
    return *all;
}

std::map<size_t, ElementPtr> TCUIA::find_controls_batch(const std::vector<Criteria>& specs) {
    std::map<size_t, ElementPtr> found;
    if (specs.empty()) return found;
    if (!_tc_window && !ensure_tc()) return found;
    Status st = _tc_window->walk_descendants([&](const ElementPtr& e) {
        // Each property once per element, whatever the number of records.
        auto n = e->name();
        auto t = e->control_type();
        auto id = e->automation_id();
        for (size_t i = 0; i < specs.size(); ++i) {
            if (found.count(i)) continue;
            const Criteria& c = specs[i];
            if (c.auto_id && (!id || *id != *c.auto_id)) continue;
            if (c.control_type && (!t || *t != *c.control_type)) continue;
            if (c.name && (!n || (c.partial_name ? !contains_folded(*n, *c.name) : *n != *c.name))) continue;
            found[i] = e;
            break;
        }
        return found.size() < specs.size();
    });
    if (!st) log("Fel vid descendants(): " + st.error());
    if (found.size() < specs.size())
        log("Batch: hittade " + std::to_string(found.size()) + "/" + std::to_string(specs.size()) + " kontroller");
    return found;
}

ElementPtr TCUIA::wait_for_control(const Opt& name, const Opt& control_type, const Opt& auto_id,
                                   bool partial_name, double timeout) {
    return find_control(name, control_type, auto_id, partial_name, timeout, true);
}

ElementPtr TCUIA::wait_for_edit(const Opt& auto_id, double timeout) {
    return find_control({}, std::string(ct::Edit), auto_id, false, timeout, true);
}

bool TCUIA::wait_for_control_gone(const Opt& name, const Opt& control_type, const Opt& auto_id, double timeout) {
    Clock& clk = clock();
    auto start = clk.now();
    do {
        if (!find_control(name, control_type, auto_id, false, 0, true)) {
            log("Kontroll försvann: " + (name ? *name : key_text(auto_id)));
            return true;
        }
        clk.sleep_seconds(kPollSeconds);
    } while (clk.seconds_since(start) < timeout);
    return false;
}

void TCUIA::walk_main(const std::function<bool(const ElementPtr&)>& visit, const char* what) {
    if (!_tc_window && !ensure_tc()) return;
    Status st = _tc_window->walk_descendants(visit);
    if (!st) log(std::string("Fel vid descendants() (") + what + "): " + st.error());
}

}  // namespace omb::ehr
