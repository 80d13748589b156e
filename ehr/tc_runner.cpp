#include "ehr/tc_runner.h"

#include <algorithm>
#include <iostream>

namespace omb::ehr {

namespace {

void add_once(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

struct Runner {
    const RunContext& ctx;
    std::ostream& out;

    void log(const std::string& line) { out << line << "\n" << std::flush; }

    // Reaches the step's named target; false when it has one and it failed.
    bool reach(const TcStep& s) {
        TCUIA* u = ctx.uia;
        if (s.uia_tree) return u && u->select_tree_item(*s.uia_tree);
        if (s.uia_click) return u && u->click_button(*s.uia_click);
        if (s.uia_hover) return u && u->hover_control(*s.uia_hover);
        if (s.uia_click_partial) return u && u->invoke_control(*s.uia_click_partial, {}, {}, 5, true);
        return true;
    }
};

}  // namespace

RunOutcome _tc_run_steps(const std::string& title, const std::vector<TcStep>& steps, const RunContext& ctx) {
    std::ostream& out = ctx.out ? *ctx.out : std::cout;
    Runner r{ctx, out};
    RunOutcome result;
    r.log("  " + title + ": " + std::to_string(steps.size()) + " steg");
    bool last_field_reached = true;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TcStep& s = steps[i];
        int k = static_cast<int>(i) + 1;
        if (ctx.abort && *ctx.abort) {
            r.log("  " + title + ": avbrutet före steg " + std::to_string(k));
            result.kind = RunOutcome::stopped;
            result.step = k;
            return result;
        }
        r.log("    [" + std::to_string(k) + "] " + s.label);
        Status st;
        bool has_target = s.uia_tree || s.uia_click || s.uia_hover || s.uia_click_partial;
        if (has_target && !r.reach(s)) {
            if (!s.hotkey) {
                // Without its target (a new note's template, say) nothing
                // later has a place to write.
                r.log("      mål ej nått och inget kortkommando — körningen slutar");
                result.kind = RunOutcome::ended;
                result.step = k;
                return result;
            }
            r.log("      mål ej nått — kortkommando " + *s.hotkey);
            st = ctx.control->press(*s.hotkey);
        }
        if (st && s.uia_field) {
            Opt reached = ctx.uia ? ctx.uia->select_journal_heading(*s.uia_field) : Opt();
            last_field_reached = reached && *reached == "focused";
            if (!last_field_reached) {
                r.log("      rubrik ej funnen: " + *s.uia_field + " — hoppas över");
                add_once(result.not_written, *s.uia_field);
            } else if (s.text) {
                r.log("      klistrar in " + std::to_string(s.text->size()) + " byte");
                st = ctx.control->_tc_paste_text(*s.text);
                if (!st && !st.fail_safe()) {
                    r.log("      inklistring misslyckades: " + st.error());
                    add_once(result.not_written, *s.uia_field);
                    st = Status();
                }
            } else if (s.hotkey_after) {
                st = ctx.control->press(*s.hotkey_after);
            }
        } else if (st && s.key) {
            // The key of a clearing pair acts on its heading's selection: with
            // the heading not reached it would act on whatever has the focus.
            if (i > 0 && steps[i - 1].uia_field && !last_field_reached)
                r.log("      hoppas över (rubriken nåddes inte)");
            else
                st = ctx.control->press(*s.key);
        }
        if (!st) {
            r.log("      " + std::string(st.fail_safe() ? "fail-safe utlöst" : "misslyckades") + ": " + st.error());
            result.kind = st.fail_safe() ? RunOutcome::stopped : RunOutcome::ended;
            result.step = k;
            return result;
        }
        if (s.wait && ctx.clock) ctx.clock->sleep_seconds(*s.wait);
    }
    r.log("  " + title + ": klart");
    return result;
}

}  // namespace omb::ehr
