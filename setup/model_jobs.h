// One job per model: a download or pull that is already running for a model
// is joined, not started a second time (a second recovery dialog after Back,
// the Settings card and the wizard all ask for the same model).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace omb::setup {

struct JobOutcome {
    bool ok = false;
    std::string error;
    int exit_code = -1;  // of a program that ended by itself
};

class ModelJobs {
public:
    using Lines = std::function<void(const std::string&)>;

    // The process's jobs.
    static ModelJobs& shared();

    // Runs `work` on the calling thread for `key` ("hf:ORG/NAME",
    // "ollama:ID"), or, while another thread runs it, waits for that job and
    // returns its outcome. Each progress line goes to every caller's
    // `on_line`. An exception from `work` is a failure with its text.
    JobOutcome run(const std::string& key, const std::function<JobOutcome(const Lines& report)>& work,
                   const Lines& on_line = {});
    bool running(const std::string& key) const;

private:
    struct Job {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        JobOutcome outcome;
        std::vector<const Lines*> listeners;
    };
    mutable std::mutex m_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
};

}  // namespace omb::setup
