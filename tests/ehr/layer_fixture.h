// A TCUIA over a scripted in-memory scene, with its log captured.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ehr/memory_scene.h"
#include "ehr/tc_uia.h"

namespace omb::ehr::test {

class LayerTest : public ::testing::Test {
protected:
    LayerTest() : uia(scene.services(), true, &log) {}
    bool logged(const std::string& line) const { return log.str().find("    [uia] " + line + "\n") != std::string::npos; }
    bool log_contains(const std::string& text) const { return log.str().find(text) != std::string::npos; }
    int walks() const { return scene.counters->walks; }

    mem::Scene scene;
    std::ostringstream log;
    TCUIA uia;
};

}  // namespace omb::ehr::test
