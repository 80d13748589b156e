// Time for every time-out and poll of the automation layer: a monotonic clock
// (never the wall clock, which may jump) and today's local date.
#pragma once

#include <chrono>

namespace omb::ehr {

struct LocalDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const LocalDate&) const = default;
};

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
    virtual void sleep(duration d) = 0;
    virtual LocalDate today() = 0;

    double seconds_since(time_point start) {
        return std::chrono::duration<double>(now() - start).count();
    }
    void sleep_seconds(double s) {
        sleep(std::chrono::duration_cast<duration>(std::chrono::duration<double>(s)));
    }
};

class SteadyClock : public Clock {
public:
    time_point now() override;
    void sleep(duration d) override;
    LocalDate today() override;
};

}  // namespace omb::ehr
