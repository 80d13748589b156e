#include "fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wtest {

namespace {

std::mutex mu;

// The folder of every fixture file, removed when the program ends. Its own
// destructor does it: a handler registered while the name is being made would
// run after the name is gone.
struct Root {
    std::string path;
    Root() : path((fs::temp_directory_path() / "omb_wnet_XXXXXX").string()) {
        if (!mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
    }
    ~Root() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::string& root() {
    static const Root r;
    return r.path;
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture command failed: " + cmd);
}

}  // namespace

std::string temp_dir(const std::string& tag) {
    static int n = 0;
    std::lock_guard<std::mutex> lock(mu);
    const std::string d = root() + "/" + tag + "_" + std::to_string(n++);
    fs::create_directories(d);
    return d;
}

std::string model_dir(const std::string& args) {
    static std::map<std::string, std::string> made;
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = made.find(args);
        if (it != made.end()) return it->second;
    }
    const std::string d = temp_dir("model");
    run("OPENBLAS_NUM_THREADS=1 " + std::string(OMB_PYTHON) + " " + OMB_TOOLS_DIR + "/make_model.py " + d + " " + args);
    std::lock_guard<std::mutex> lock(mu);
    made[args] = d;
    return d;
}

const nlohmann::json& reference(const std::string& args) {
    static std::map<std::string, nlohmann::json> refs;
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = refs.find(args);
        if (it != refs.end()) return it->second;
    }
    const std::string d = model_dir(args);
    run("OPENBLAS_NUM_THREADS=1 " + std::string(OMB_PYTHON) + " " + OMB_TOOLS_DIR + "/reference.py " + d + " " + d + "/ref.json");
    auto j = nlohmann::json::parse(read_file(d + "/ref.json"));
    std::lock_guard<std::mutex> lock(mu);
    return refs.emplace(args, std::move(j)).first->second;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void copy_dir(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::overwrite_existing);
}

std::vector<float> floats(const nlohmann::json& j) { return j.get<std::vector<float>>(); }

}  // namespace wtest
