// safetensors: u64 header length, a JSON header (name -> dtype, shape,
// data_offsets relative to the data that follows), then the data.
#include "tensor_file.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace whisper {

namespace {

constexpr std::uint64_t kMaxHeader = 100'000'000;

DType parse_dtype(const std::string& s, const std::string& name) {
    if (s == "F32") return DType::F32;
    if (s == "F16") return DType::F16;
    if (s == "BF16") return DType::BF16;
    if (s == "F64") return DType::F64;
    if (s == "I8") return DType::I8;
    if (s == "U8") return DType::U8;
    if (s == "I16") return DType::I16;
    if (s == "I32") return DType::I32;
    throw std::runtime_error("model.safetensors: tensor " + name + " has unsupported dtype " + s);
}

class SafetensorsFile final : public TensorFile {
public:
    explicit SafetensorsFile(std::unique_ptr<ByteSource> src) {
        src_ = std::move(src);
        parse();
    }
    std::string describe() const override { return "model.safetensors"; }

private:
    [[noreturn]] static void fail(const std::string& what) {
        throw std::runtime_error("model.safetensors: " + what);
    }

    void parse() {
        const std::uint64_t size = src_->size();
        if (size < 8) fail("file is truncated");
        std::uint64_t n = 0;
        src_->read(0, &n, 8);
        if (n > kMaxHeader) fail("header length " + std::to_string(n) + " is too large");
        if (n > size - 8) fail("header runs past the end of the file");
        std::string header(static_cast<std::size_t>(n), '\0');
        src_->read(8, header.data(), header.size());
        if (header.empty() || header[0] != '{') fail("header is not a JSON object");
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(header);
        } catch (const std::exception& e) {
            fail(std::string("header is not valid JSON: ") + e.what());
        }
        if (!j.is_object()) fail("header is not a JSON object");
        const std::uint64_t data_start = 8 + n;
        const std::uint64_t data_size = size - data_start;
        for (const auto& [name, v] : j.items()) {
            if (name == "__metadata__") continue;
            if (!v.is_object()) fail("entry " + name + " is not an object");
            auto dt = v.find("dtype");
            auto sh = v.find("shape");
            auto off = v.find("data_offsets");
            if (dt == v.end() || !dt->is_string() || sh == v.end() || !sh->is_array() || off == v.end() ||
                !off->is_array() || off->size() != 2)
                fail("entry " + name + " lacks dtype, shape or data_offsets");
            TensorInfo t;
            t.dtype = parse_dtype(dt->get<std::string>(), name);
            if (sh->size() > 8) fail("tensor " + name + " has too many dimensions");
            for (const auto& d : *sh) {
                if (!d.is_number_unsigned()) fail("tensor " + name + " has a bad dimension");
                const auto dim = d.get<std::uint64_t>();
                if (dim > (1ull << 40)) fail("tensor " + name + " has a bad dimension");
                t.shape.push_back(static_cast<std::int64_t>(dim));
            }
            const std::int64_t numel = checked_numel(t.shape, "model.safetensors: tensor " + name);
            if (!(*off)[0].is_number_unsigned() || !(*off)[1].is_number_unsigned())
                fail("tensor " + name + " has bad data_offsets");
            const auto b = (*off)[0].get<std::uint64_t>();
            const auto e = (*off)[1].get<std::uint64_t>();
            if (b > e || e > data_size) fail("tensor " + name + " points past the end of the file");
            if (e - b != static_cast<std::uint64_t>(numel) * dtype_size(t.dtype))
                fail("tensor " + name + " has " + std::to_string(e - b) + " bytes for shape " +
                     shape_string(t.shape) + " of " + dtype_name(t.dtype));
            t.offset = data_start + b;
            t.nbytes = e - b;
            index_.emplace(name, t);
        }
    }
};

}  // namespace

std::unique_ptr<TensorFile> read_safetensors(std::unique_ptr<ByteSource> src) {
    return std::make_unique<SafetensorsFile>(std::move(src));
}

}  // namespace whisper
