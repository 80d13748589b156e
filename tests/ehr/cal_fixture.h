// A TCCalendar over a scripted calendar window, with its statuses and
// printed lines captured.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ehr/memory_calendar.h"
#include "ehr/tc_cal.h"

namespace omb::ehr::test {

class CalTest : public ::testing::Test {
protected:
    CalTest() : cal(world.services(), [this](const std::string& s) { statuses.push_back(s); }, &printed) {}

    mem::CalendarWindow& open(std::vector<mem::Slot> slots = {}, mem::CalendarOptions options = {}) {
        window = std::make_unique<mem::CalendarWindow>(world, std::move(slots), std::move(options));
        return *window;
    }
    bool said(const std::string& s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
    bool said_part(const std::string& s) const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const std::string& x) { return x.find(s) != std::string::npos; });
    }
    int count(const std::string& s) const { return static_cast<int>(std::count(statuses.begin(), statuses.end(), s)); }

    mem::CalendarWorld world;
    std::vector<std::string> statuses;
    std::ostringstream printed;
    TCCalendar cal;
    std::unique_ptr<mem::CalendarWindow> window;
};

}  // namespace omb::ehr::test
