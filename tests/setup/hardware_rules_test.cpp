#include "setup/hardware.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using omb::setup::describe_hardware;

struct TierCase {
    double ram;
    const char* arch;
    std::optional<std::string> gpu;
    int tier;
};

TEST(HardwareTier, MemoryArchitectureAndCard) {
    const TierCase cases[] = {
        {15.9, "x86_64", std::nullopt, 2},
        {31.9, "x86_64", std::nullopt, 3},
        {24.0, "x86_64", std::nullopt, 3},
        {23.99, "x86_64", std::nullopt, 2},
        {12.0, "x86_64", std::nullopt, 2},
        {11.99, "x86_64", std::nullopt, 1},  // unrounded: 12.0 shown, tier 1
        {7.9, "x86_64", std::nullopt, 1},
        {8.0, "x86_64", std::string("NVIDIA GeForce GTX 1050, 2048"), 3},
        {8.0, "ARM64", std::nullopt, 2},
        {8.0, "aarch64", std::nullopt, 2},
        {4.0, "armv7l", std::nullopt, 2},
        {8.0, "arm64", std::string("Apple Silicon (unified)"), 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(omb::setup::hardware_tier(c.ram, c.arch, c.gpu), c.tier) << c.ram << " " << c.arch;
}

TEST(HardwareSummary, RoundsMemoryAndCutsProcessorText) {
    auto h = describe_hardware(15.94, "x86_64", "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz", std::nullopt);
    EXPECT_EQ(h.summary, "16 GB RAM, Intel(R) Core(TM) i7-8565U CPU");
    EXPECT_EQ(h.chip_short.size(), 30u);
    EXPECT_DOUBLE_EQ(h.ram_gb, 15.9);
    EXPECT_EQ(h.tier, 2);

    // No processor text: the architecture stands in; cut by characters, not bytes.
    EXPECT_EQ(describe_hardware(7.6, "aarch64", "", std::nullopt).summary, "8 GB RAM, aarch64");
    auto wide = describe_hardware(8, "x86_64", std::string(40, 'x') , std::nullopt);
    EXPECT_EQ(wide.chip_short, std::string(30, 'x'));
    auto accented = describe_hardware(8, "x86_64", std::string(29, 'a') + "ééé", std::nullopt);
    EXPECT_EQ(accented.chip_short, std::string(29, 'a') + "é");
}

TEST(HardwareFiles, MeminfoCpuinfoAndCardQuery) {
    EXPECT_NEAR(*omb::setup::meminfo_total_gb("MemFree: 5 kB\nMemTotal:       16330640 kB\n"), 15.574, 0.001);
    EXPECT_FALSE(omb::setup::meminfo_total_gb("MemFree: 5 kB\n"));
    EXPECT_FALSE(omb::setup::meminfo_total_gb("MemTotal: lots\n"));
    EXPECT_FALSE(omb::setup::meminfo_total_gb(""));

    const char* cpuinfo =
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 142\n"
        "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n\n"
        "processor\t: 1\nmodel name\t: Other\n";
    EXPECT_EQ(omb::setup::cpuinfo_model_name(cpuinfo), "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
    // ARM kernels often list no model name.
    EXPECT_EQ(omb::setup::cpuinfo_model_name("processor\t: 0\nBogoMIPS\t: 48.00\n"), "");

    EXPECT_EQ(*omb::setup::gpu_from_query_output("\n NVIDIA RTX A2000, 6138 \nNVIDIA T400, 2048\n"),
              "NVIDIA RTX A2000, 6138");
    EXPECT_FALSE(omb::setup::gpu_from_query_output(" \n\n"));
}

}  // namespace
