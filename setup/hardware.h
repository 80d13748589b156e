// What the computer can run: memory, architecture, processor and an NVIDIA
// card, and the hardware tier 1..3 drawn from them. Detection is done once
// per process; the pure parts take their inputs as text so they can be tested
// with any machine's files.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace omb::setup {

struct HardwareInfo {
    double ram_gb = 8.0;             // rounded to one decimal
    std::string arch;
    std::string chip;                // processor text, else the architecture
    std::string chip_short;          // first 30 characters of chip
    std::optional<std::string> gpu;  // first line of the card query
    int tier = 2;
    std::string summary = "Unknown";
};

// 3 with at least 24 GB or any listed card; else 2 with at least 12 GB or an
// ARM architecture; else 1. `ram_gb` is the unrounded value.
int hardware_tier(double ram_gb, std::string_view arch, const std::optional<std::string>& gpu);

// The description from the detected values (cpu_model may be empty).
HardwareInfo describe_hardware(double ram_gb, const std::string& arch, const std::string& cpu_model,
                               const std::optional<std::string>& gpu);

// MemTotal of a /proc/meminfo text in units of 2^30 bytes.
std::optional<double> meminfo_total_gb(std::string_view meminfo);
// The first "model name" of a /proc/cpuinfo text, trimmed ("" when none).
std::string cpuinfo_model_name(std::string_view cpuinfo);
// The first line of the trimmed output of the card query, or none when empty.
std::optional<std::string> gpu_from_query_output(std::string_view out);

// Where detection reads from; tests point these at files and fake programs.
struct HardwareSources {
    std::string meminfo_path = "/proc/meminfo";
    std::string cpuinfo_path = "/proc/cpuinfo";
    // PATH to find nvidia-smi on (empty: this process's PATH).
    std::optional<std::string> search_path;
};

// Runs the detection now.
HardwareInfo detect_hardware(const HardwareSources& sources = {});

// Detection on first use, then the same description for good; logs the
// result (or the failure, with the fallback description) once.
class HardwareCache {
public:
    explicit HardwareCache(HardwareSources sources = {}) : sources_(std::move(sources)) {}
    const HardwareInfo& get();

private:
    HardwareSources sources_;
    std::once_flag once_;
    HardwareInfo info_;
};

// The process's cached description.
const HardwareInfo& get_hw_info();

}  // namespace omb::setup
