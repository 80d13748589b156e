#include "setup/hardware.h"

#include "platform/log_sink.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "setup/executable_search.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace omb::setup {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

bool is_arm(std::string_view arch) {
    std::string a = utf8_lower(arch);
    return a.find("arm") != std::string::npos || a.find("aarch64") != std::string::npos;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string_view next_line(std::string_view& text) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    return line;
}

std::string whole_gb(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
    return buf;
}

}  // namespace

int hardware_tier(double ram_gb, std::string_view arch, const std::optional<std::string>& gpu) {
    if (ram_gb >= 24 || (gpu && gpu->find("Apple Silicon") == std::string::npos)) return 3;
    if (ram_gb >= 12 || is_arm(arch)) return 2;
    return 1;
}

HardwareInfo describe_hardware(double ram_gb, const std::string& arch, const std::string& cpu_model,
                               const std::optional<std::string>& gpu) {
    HardwareInfo h;
    h.ram_gb = std::round(ram_gb * 10.0) / 10.0;
    h.arch = arch;
    h.chip = cpu_model.empty() ? arch : cpu_model;
    h.chip_short = utf8_substr(h.chip, 0, 30);
    h.gpu = gpu;
    h.tier = hardware_tier(ram_gb, arch, gpu);
    h.summary = whole_gb(ram_gb) + " GB RAM, " + h.chip_short;
    return h;
}

std::optional<double> meminfo_total_gb(std::string_view meminfo) {
    while (!meminfo.empty()) {
        std::string_view line = next_line(meminfo);
        if (line.substr(0, 9) != "MemTotal:") continue;
        std::string rest(line.substr(9));
        std::istringstream in(rest);
        unsigned long long amount = 0;
        std::string unit;
        if (!(in >> amount)) return std::nullopt;
        in >> unit;
        // The kernel writes kB meaning KiB; a bare number is bytes.
        double bytes = unit == "kB" ? static_cast<double>(amount) * 1024.0 : static_cast<double>(amount);
        if (!unit.empty() && unit != "kB") return std::nullopt;
        return bytes / kGiB;
    }
    return std::nullopt;
}

std::string cpuinfo_model_name(std::string_view cpuinfo) {
    while (!cpuinfo.empty()) {
        std::string_view line = next_line(cpuinfo);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (utf8_strip(line.substr(0, colon)) == "model name") return utf8_strip(line.substr(colon + 1));
    }
    return {};
}

std::optional<std::string> gpu_from_query_output(std::string_view out) {
    std::string trimmed = utf8_strip(utf8_sanitize(out));
    if (trimmed.empty()) return std::nullopt;
    std::string_view t = trimmed;
    std::string first = utf8_strip(next_line(t));
    if (first.empty()) return std::nullopt;
    return first;
}

HardwareInfo detect_hardware(const HardwareSources& sources) {
    std::string arch;
    struct utsname u {};
    if (::uname(&u) == 0) arch = u.machine;

    double ram = 8.0;
    if (auto gb = meminfo_total_gb(read_file(sources.meminfo_path))) {
        ram = *gb;
    } else {
        struct sysinfo si {};
        if (::sysinfo(&si) == 0 && si.totalram > 0)
            ram = static_cast<double>(si.totalram) * si.mem_unit / kGiB;
    }

    std::string cpu = cpuinfo_model_name(utf8_sanitize(read_file(sources.cpuinfo_path)));

    std::optional<std::string> gpu;
    std::string path = sources.search_path ? *sources.search_path : path_env();
    if (auto smi = find_executable("nvidia-smi", path)) {
        platform::ProcessOptions o;
        o.argv = {*smi, "--query-gpu=name,memory.total", "--format=csv,noheader,nounits"};
        o.timeout = std::chrono::seconds(5);
        o.kill_grace = std::chrono::seconds(1);
        auto r = platform::run_process(o);
        if (r.outcome == platform::ProcessOutcome::exited && r.exit_code == 0) gpu = gpu_from_query_output(r.out);
    }
    return describe_hardware(ram, arch, cpu, gpu);
}

const HardwareInfo& HardwareCache::get() {
    std::call_once(once_, [this] {
        try {
            info_ = detect_hardware(sources_);
            platform::log_line("  💻 Hardware: " + info_.summary + " (tier " + std::to_string(info_.tier) + ")");
        } catch (const std::exception& e) {
            info_ = HardwareInfo{};
            platform::log_line(std::string("  ⚠️ Hardware detection failed: ") + e.what());
        }
    });
    return info_;
}

const HardwareInfo& get_hw_info() {
    static HardwareCache cache;
    return cache.get();
}

}  // namespace omb::setup
