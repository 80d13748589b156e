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
// reference.py's output for that folder (with its default tokens).
const nlohmann::json& reference(const std::string& args);
// A fresh empty folder.
std::string temp_dir(const std::string& tag);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
void copy_dir(const std::string& from, const std::string& to);

std::vector<float> floats(const nlohmann::json& j);

}  // namespace wtest
