// Reads the float tensors stored in an ONNX model file: graph initializers and
// the values of Constant nodes, including those inside the sub-graphs of
// control-flow nodes. Only what a weight loader needs; no graph semantics.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace whisper::onnx {

struct Tensor {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
    std::int64_t element_count() const;
};

// name -> tensor. Constant nodes are named by their first output.
// Tensors of a type other than float are skipped. Throws std::runtime_error
// on a truncated or malformed file.
std::map<std::string, Tensor> read_float_tensors(std::string_view bytes);
std::map<std::string, Tensor> read_float_tensors_file(const std::string& path);

}  // namespace whisper::onnx
