// Reading named tensors out of a model file without trusting the file.
//
// A reader first indexes the file (names, dtypes, shapes, byte ranges), checking
// every size and offset against the file's length, and then reads one tensor
// at a time as float32, so that loading never holds more than one converted
// tensor besides the model being built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace whisper {

// Random-access bytes: a file (read with pread) or a memory buffer (fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Throws std::runtime_error unless [offset, offset + n) lies in the source.
    virtual void read(std::uint64_t offset, void* dst, std::size_t n) const = 0;
};

std::unique_ptr<ByteSource> open_file_source(const std::string& path);
std::unique_ptr<ByteSource> memory_source(std::string bytes);

enum class DType { F32, F16, BF16, I8, I16, I32, U8, F64 };
const char* dtype_name(DType t);
std::size_t dtype_size(DType t);

struct TensorInfo {
    DType dtype = DType::F32;
    std::vector<std::int64_t> shape;
    std::uint64_t offset = 0;  // absolute, in the source
    std::uint64_t nbytes = 0;
    std::int64_t numel() const;
};

// Multiplies dimensions, throwing on overflow or a negative dimension.
std::int64_t checked_numel(const std::vector<std::int64_t>& shape, const std::string& what);
std::string shape_string(const std::vector<std::int64_t>& shape);

// A file's tensors by name. Aliases are resolved by the reader.
class TensorFile {
public:
    virtual ~TensorFile() = default;
    virtual std::string describe() const = 0;  // "model.bin" etc., for messages
    bool has(const std::string& name) const { return index_.count(name) != 0; }
    const TensorInfo& info(const std::string& name) const;
    const std::map<std::string, TensorInfo>& index() const { return index_; }
    // The tensor converted to float32 (integer tensors with a `<name>_scale`
    // sibling are dequantised, as the CTranslate2 converter stores them).
    virtual std::vector<float> read_f32(const std::string& name) const;
    // A rank-0 or one-element tensor as an integer (attributes such as num_heads).
    long long read_scalar(const std::string& name) const;

protected:
    std::vector<float> convert(const TensorInfo& t) const;
    std::unique_ptr<ByteSource> src_;
    std::map<std::string, TensorInfo> index_;
};

// CTranslate2 model.bin (binary versions 1..6).
std::unique_ptr<TensorFile> read_ct2_model(std::unique_ptr<ByteSource> src);
// safetensors (single file).
std::unique_ptr<TensorFile> read_safetensors(std::unique_ptr<ByteSource> src);

float half_to_float(std::uint16_t h);
float bf16_to_float(std::uint16_t h);

}  // namespace whisper
