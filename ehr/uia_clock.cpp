#include "ehr/uia_clock.h"

#include <ctime>
#include <thread>

namespace omb::ehr {

Clock::time_point SteadyClock::now() { return std::chrono::steady_clock::now(); }

void SteadyClock::sleep(duration d) {
    if (d > duration::zero()) std::this_thread::sleep_for(d);
}

LocalDate SteadyClock::today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace omb::ehr
