#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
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

const nlohmann::json& reference(const std::string& args, const std::string& ref_args) {
    static std::map<std::pair<std::string, std::string>, nlohmann::json> refs;
    const auto key = std::make_pair(args, ref_args);
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = refs.find(key);
        if (it != refs.end()) return it->second;
    }
    const std::string d = model_dir(args);
    const std::string out = temp_dir("ref") + "/ref.json";
    run("OPENBLAS_NUM_THREADS=1 " + std::string(OMB_PYTHON) + " " + OMB_TOOLS_DIR + "/reference.py " + d + " " + out +
        " " + ref_args);
    auto j = nlohmann::json::parse(read_file(out));
    std::lock_guard<std::mutex> lock(mu);
    return refs.emplace(key, std::move(j)).first->second;
}

namespace {

// A little-endian float32 or float64 array in C order from a .npy file, as
// doubles, with its shape.
std::vector<double> read_npy(const std::string& path, std::vector<int>& shape) {
    const std::string raw = read_file(path);
    auto fail = [&](const char* what) -> std::vector<double> { throw std::runtime_error(path + ": " + what); };
    if (raw.size() < 10 || raw.compare(0, 6, "\x93NUMPY") != 0) return fail("not a .npy file");
    const bool v1 = raw[6] == 1;
    const std::size_t len_bytes = v1 ? 2 : 4, start = 8 + len_bytes;
    std::size_t hlen = 0;
    for (std::size_t i = 0; i < len_bytes; ++i) hlen |= std::size_t(static_cast<unsigned char>(raw[8 + i])) << (8 * i);
    if (raw.size() < start + hlen) return fail("truncated header");
    const std::string h = raw.substr(start, hlen);
    const bool f4 = h.find("'<f4'") != std::string::npos, f8 = h.find("'<f8'") != std::string::npos;
    if ((!f4 && !f8) || h.find("'fortran_order': False") == std::string::npos) return fail("not a C-order float array");
    const std::size_t open = h.find('(', h.find("'shape'")), close = h.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return fail("no shape");
    shape.clear();
    std::size_t n = 1;
    std::istringstream dims(h.substr(open + 1, close - open - 1));
    for (std::string tok; std::getline(dims, tok, ',');)
        if (tok.find_first_not_of(' ') != std::string::npos) {
            shape.push_back(std::stoi(tok));
            n *= shape.back();
        }
    const std::size_t item = f4 ? 4 : 8;
    if (raw.size() - start - hlen != n * item) return fail("data size does not match the shape");
    std::vector<double> out(n);
    const char* p = raw.data() + start + hlen;
    for (std::size_t i = 0; i < n; ++i) {
        if (f4) {
            float f;
            std::memcpy(&f, p + 4 * i, 4);
            out[i] = f;
        } else {
            std::memcpy(&out[i], p + 8 * i, 8);
        }
    }
    return out;
}

}  // namespace

std::string shared_model_dir(const std::string& name) {
    const fs::path d = fs::path(OMB_SHARED_DIR) / "fixtures" / name;
    std::error_code ec;
    return fs::is_regular_file(d / "model.bin", ec) ? d.string() : std::string();
}

const nlohmann::json& shared_reference(const std::string& name) {
    static std::map<std::string, nlohmann::json> refs;
    std::lock_guard<std::mutex> lock(mu);
    auto it = refs.find(name);
    if (it != refs.end()) return it->second;
    const fs::path d = fs::path(OMB_SHARED_DIR) / "fixtures" / name;
    std::vector<int> mel_shape, enc_shape, logit_shape;
    nlohmann::json j;
    j["mel"] = read_npy((d / "mel.npy").string(), mel_shape);
    j["encoder"] = read_npy((d / "enc.npy").string(), enc_shape);
    j["logits"] = read_npy((d / "logits.npy").string(), logit_shape);
    if (mel_shape.size() != 2 || logit_shape.size() != 2 || logit_shape[0] != 4) throw std::runtime_error(d.string() + ": unexpected shapes");
    j["n_mels"] = mel_shape[0];
    j["n_frames"] = mel_shape[1];
    // The tokens whose logits the fixture holds (its README).
    j["tokens"] = std::vector<int>{3, 5, 7, 11};
    j["greedy_prompt"] = std::vector<int>{};
    j["greedy"] = std::vector<int>{};
    j["margins"] = std::vector<double>{};
    return refs.emplace(name, std::move(j)).first->second;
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

std::vector<float> random_floats(std::size_t n, unsigned seed, float scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

}  // namespace wtest
