// Random-weight model folders made at test time by the Python tools, and the
// numpy reference's outputs for them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wtest {

// A folder holding the model that `make_model.py <args>` writes (cached per
// argument string for the life of the test binary).
std::string model_dir(const std::string& args);
// reference.py's output for that folder (with its default tokens), run with
// `ref_args` ("--int8": the int8 emulation).
const nlohmann::json& reference(const std::string& args, const std::string& ref_args = "");

// A model folder written by another program, kept read-only beside the repo
// (OMB_SHARED_DIR/fixtures/<name>), or "" when it is not there.
std::string shared_model_dir(const std::string& name);
// Its mel window, encoder output and the logits of its tokens, in the form
// reference() gives (no greedy run).
const nlohmann::json& shared_reference(const std::string& name);
// A fresh empty folder.
std::string temp_dir(const std::string& tag);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
void copy_dir(const std::string& from, const std::string& to);

std::vector<float> floats(const nlohmann::json& j);
// n normal values (mean 0, standard deviation `scale`), the same for a seed.
std::vector<float> random_floats(std::size_t n, unsigned seed, float scale = 1.0f);

}  // namespace wtest
