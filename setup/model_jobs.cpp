#include "setup/model_jobs.h"

#include <algorithm>

namespace omb::setup {

ModelJobs& ModelJobs::shared() {
    static ModelJobs* jobs = new ModelJobs;  // lives as long as detached workers may use it
    return *jobs;
}

bool ModelJobs::running(const std::string& key) const {
    std::lock_guard<std::mutex> l(m_);
    return jobs_.count(key) > 0;
}

JobOutcome ModelJobs::run(const std::string& key, const std::function<JobOutcome(const Lines&)>& work,
                          const Lines& on_line) {
    std::shared_ptr<Job> job;
    bool mine = false;
    {
        std::lock_guard<std::mutex> l(m_);
        auto& slot = jobs_[key];
        if (!slot) {
            slot = std::make_shared<Job>();
            mine = true;
        }
        job = slot;
    }
    {
        std::lock_guard<std::mutex> l(job->m);
        if (on_line) job->listeners.push_back(&on_line);
    }
    if (!mine) {
        std::unique_lock<std::mutex> l(job->m);
        job->cv.wait(l, [&] { return job->done; });
        job->listeners.erase(std::remove(job->listeners.begin(), job->listeners.end(), &on_line),
                             job->listeners.end());
        return job->outcome;
    }
    const Lines report = [job](const std::string& line) {
        std::lock_guard<std::mutex> l(job->m);
        for (const Lines* f : job->listeners) (*f)(line);
    };
    JobOutcome out;
    try {
        out = work(report);
    } catch (const std::exception& e) {
        out = {false, e.what(), -1};
    } catch (...) {
        out = {false, "unknown error", -1};
    }
    {
        std::lock_guard<std::mutex> l(m_);
        jobs_.erase(key);
    }
    {
        std::lock_guard<std::mutex> l(job->m);
        job->outcome = out;
        job->done = true;
        job->listeners.clear();
    }
    job->cv.notify_all();
    return out;
}

}  // namespace omb::setup
