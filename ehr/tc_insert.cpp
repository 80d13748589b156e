#include "ehr/tc_insert.h"

#include <iostream>
#include <mutex>
#include <thread>

#include "ehr/tc_steps.h"
#include "platform/utf8.h"

namespace omb::ehr {

namespace {

std::mutex outcome_mutex;
std::mutex log_mutex;  // the worker and the Escape watch both log

const char* const kNothingInserted =
    "The EHR window could not be brought to the front. Nothing was inserted.";

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

std::string sick_leave_clipboard_text(const std::string& impairment, const std::string& limitation) {
    std::string out;
    if (!impairment.empty()) out += "Funktionsnedsättning:\n" + impairment + "\n\n";
    if (!limitation.empty()) out += "Aktivitetsbegränsning:\n" + limitation;
    return omb::utf8_strip(out);
}

TcInsertion::TcInsertion(app::ConsultationNote& page, std::shared_ptr<TcControl> control,
                         std::shared_ptr<TCUIA> uia, std::shared_ptr<Clock> clock, std::atomic<bool>& abort,
                         InsertionSeams seams, std::ostream* out)
    : page_(page), control_(std::move(control)), uia_(std::move(uia)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()), abort_(abort), seams_(std::move(seams)),
      out_(out ? out : &std::cout) {}

void TcInsertion::log(const std::string& line) {
    std::lock_guard<std::mutex> lock(log_mutex);
    *out_ << line << "\n" << std::flush;
}

RunOutcome TcInsertion::last_outcome() const {
    std::lock_guard<std::mutex> lock(outcome_mutex);
    return outcome_;
}

void TcInsertion::start(std::function<void()> work) {
    if (seams_.start_worker)
        seams_.start_worker(std::move(work));
    else
        std::thread(std::move(work)).detach();
}

RunOutcome TcInsertion::run(const std::string& title, const std::vector<TcStep>& steps) {
    RunContext ctx{uia_.get(), control_.get(), clock_.get(), &abort_, out_};
    RunOutcome r = _tc_run_steps(title, steps, ctx);
    std::lock_guard<std::mutex> lock(outcome_mutex);
    outcome_ = r;
    return r;
}

void TcInsertion::_trans_insert_in_tc() {
    Journal journal = page_.parsed_note();
    bool any = false;
    for (const auto& [h, t] : journal) any = any || !omb::utf8_strip(t).empty();
    if (!any) {
        if (seams_.show_info) seams_.show_info("Empty", "No clinical note text to insert.");
        return;
    }
    std::string impairment, limitation;
    if (page_.sick_leave_visible()) {
        impairment = page_.sick_leave_impairment();
        limitation = page_.sick_leave_limitation();
        if (!impairment.empty()) journal.emplace_back("Funktionsnedsättning", impairment);
        if (!limitation.empty()) journal.emplace_back("Aktivitetsbegränsning", limitation);
    }

    bool existing = false;
    if (uia_) {
        if (!control_->_activate_tc_window()) {
            log("  TC-fönstret kom inte fram — inget infogas");
            control_->_release_all_modifiers();
            if (seams_.show_error) seams_.show_error("Insert into TakeCare", kNothingInserted);
            return;
        }
        clock_->sleep_seconds(0.3);
        uia_->ensure_tc();
        existing = uia_->has_open_journal(1.5);
        log(existing ? "  UIA: Journalmall detekterad — fyller befintlig" : "  UIA: Ingen öppen journalmall — skapar ny");
    }

    std::vector<std::string> shown;
    bool sick_keys = false;
    for (const auto& [h, t] : journal) {
        if (h == "Funktionsnedsättning" || h == "Aktivitetsbegränsning") sick_keys = true;
        if (!omb::utf8_strip(t).empty()) shown.push_back(h);
    }
    std::string key = page_.template_key();
    std::string n = std::to_string(shown.size());
    std::string msg = existing ? "Befintlig anteckning detekterad i TC.\nFyller i " + n +
                                     " rubrik(er) (bevarar Diagnoser/Hereditet):\n\n"
                               : "Ingen öppen anteckning detekterad.\nSkapar ny '" + key + "'-anteckning med " + n +
                                     " rubrik(er):\n\n";
    for (const std::string& h : shown) msg += "  • " + h + "\n";
    if (sick_keys) msg += "\n📋 DFA-fält kopieras till clipboard (klistra in i sjukintyget manuellt)\n";
    if (!seams_.ask_yes_no || !seams_.ask_yes_no("Insert into TakeCare", msg)) return;

    std::string tmpl = journal_template_for(page_.journal_templates(), key);
    std::vector<TcStep> steps = _trans_build_tc_steps(journal, existing, tmpl);
    if (steps.empty()) return;
    log("");
    log("  Infoga journal i TC: " + n + " rubriker, " + std::to_string(steps.size()) + " steg");

    abort_ = false;
    if (seams_.hide) seams_.hide();
    bool watching = seams_.watch_escape && seams_.watch_escape([this] {
        abort_ = true;
        log("  *** Escape — avbryter! ***");
    });
    std::string sick_text = sick_leave_clipboard_text(impairment, limitation);

    auto self = shared_from_this();
    start([self, steps, watching, sick_text] {
        RunOutcome outcome;
        bool activated = false;
        try {
            self->clock_->sleep_seconds(0.5);
            activated = self->control_->_activate_tc_window();
            if (activated) {
                self->clock_->sleep_seconds(0.5);
                if (self->uia_) self->uia_->ensure_tc();
                outcome = self->run("Journal (transkription)", steps);
            } else {
                self->log("  TC-fönstret kom inte fram — inget infogas");
            }
        } catch (const std::exception& e) {
            std::cerr << "Infoga journal: " << e.what() << "\n" << std::flush;
            outcome.kind = RunOutcome::ended;
        } catch (...) {
            std::cerr << "Infoga journal: okänt fel\n" << std::flush;
            outcome.kind = RunOutcome::ended;
        }
        self->activation_failed_ = !activated;
        // The clean-up runs on every path.
        self->control_->_release_all_modifiers();
        if (watching && self->seams_.unwatch_escape) {
            try {
                self->seams_.unwatch_escape();
            } catch (...) {
            }
        }
        self->abort_ = false;

        std::string status;
        if (!activated) {
            status = "Nothing inserted: the EHR window was not found.";
        } else if (outcome.kind == RunOutcome::stopped) {
            status = "Insertion stopped before step " + std::to_string(outcome.step) + ".";
        } else if (outcome.kind == RunOutcome::ended) {
            status = "Insertion ended at step " + std::to_string(outcome.step) + ".";
        } else if (!sick_text.empty()) {
            status = "Journal inserted.";
        }
        if (!sick_text.empty()) status += " DFA text in clipboard (Ctrl+V)";
        if (!outcome.not_written.empty()) status += " Not written: " + joined(outcome.not_written) + ".";
        if (!status.empty()) {
            auto gui = [self, sick_text, status, activated] {
                if (!sick_text.empty() && self->seams_.set_clipboard) self->seams_.set_clipboard(sick_text);
                if (!status.empty()) self->page_.set_status(omb::utf8_strip(status));
                if (!activated && self->seams_.show_error) self->seams_.show_error("Insert into TakeCare", kNothingInserted);
            };
            if (self->seams_.post_gui)
                self->seams_.post_gui(gui);
        }
    });
}

void TcInsertion::open_empty(const std::string& title, std::vector<TcStep> steps) {
    abort_ = false;
    if (seams_.hide) seams_.hide();
    auto self = shared_from_this();
    start([self, title, steps] {
        try {
            self->clock_->sleep_seconds(0.3);
            bool activated = self->control_->_activate_tc_window();
            self->activation_failed_ = !activated;
            if (!activated) {
                self->log("  TC-fönstret kom inte fram — " + title + " körs inte");
                if (self->seams_.post_gui && self->seams_.show_error)
                    self->seams_.post_gui([self, title] {
                        self->seams_.show_error(title, "The EHR window could not be brought to the front.");
                    });
                return;
            }
            self->clock_->sleep_seconds(0.3);
            if (self->uia_) self->uia_->ensure_tc();
            self->run(title, steps);
        } catch (const std::exception& e) {
            std::cerr << title << ": " << e.what() << "\n" << std::flush;
        } catch (...) {
            std::cerr << title << ": okänt fel\n" << std::flush;
        }
    });
}

void TcInsertion::_action_open_lab() { open_empty("Öppna labbeställning", lab_order_steps()); }

void TcInsertion::_action_open_remiss() { open_empty("Öppna remiss", referral_steps()); }

}  // namespace omb::ehr
