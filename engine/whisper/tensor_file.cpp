#include "tensor_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace whisper {

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw std::runtime_error(path + " is not a regular file");
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, void* dst, std::size_t n) const override {
        if (offset > size_ || n > size_ - offset)
            throw std::runtime_error(path_ + ": read past the end of the file");
        auto* p = static_cast<char*>(dst);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw std::runtime_error(path_ + ": read failed (file changed while loading?)");
            p += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string b) : bytes_(std::move(b)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, void* dst, std::size_t n) const override {
        if (offset > bytes_.size() || n > bytes_.size() - offset)
            throw std::runtime_error("read past the end of the data");
        if (n) std::memcpy(dst, bytes_.data() + offset, n);
    }

private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path) {
    return std::make_unique<FileSource>(path);
}
std::unique_ptr<ByteSource> memory_source(std::string bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

const char* dtype_name(DType t) {
    switch (t) {
    case DType::F32: return "float32";
    case DType::F16: return "float16";
    case DType::BF16: return "bfloat16";
    case DType::I8: return "int8";
    case DType::I16: return "int16";
    case DType::I32: return "int32";
    case DType::U8: return "uint8";
    case DType::F64: return "float64";
    }
    return "?";
}

std::size_t dtype_size(DType t) {
    switch (t) {
    case DType::F32: case DType::I32: return 4;
    case DType::F16: case DType::BF16: case DType::I16: return 2;
    case DType::I8: case DType::U8: return 1;
    case DType::F64: return 8;
    }
    return 1;
}

std::int64_t checked_numel(const std::vector<std::int64_t>& shape, const std::string& what) {
    std::int64_t n = 1;
    for (std::int64_t d : shape) {
        if (d < 0) throw std::runtime_error(what + ": negative dimension");
        if (d != 0 && n > std::numeric_limits<std::int64_t>::max() / 16 / d)
            throw std::runtime_error(what + ": shape " + shape_string(shape) + " is too large");
        n *= d;
    }
    return n;
}

std::int64_t TensorInfo::numel() const { return checked_numel(shape, "tensor"); }

std::string shape_string(const std::vector<std::int64_t>& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

float half_to_float(std::uint16_t h) {
    std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t mant = h & 0x3ffu;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400u) == 0);
            mant &= 0x3ffu;
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float bf16_to_float(std::uint16_t h) {
    std::uint32_t bits = static_cast<std::uint32_t>(h) << 16;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

const TensorInfo& TensorFile::info(const std::string& name) const {
    auto it = index_.find(name);
    if (it == index_.end()) throw std::runtime_error(describe() + ": tensor " + name + " is missing");
    return it->second;
}

std::vector<float> TensorFile::convert(const TensorInfo& t) const {
    const std::int64_t n = t.numel();
    if (static_cast<std::uint64_t>(n) * dtype_size(t.dtype) != t.nbytes)
        throw std::runtime_error(describe() + ": tensor size does not match its shape");
    std::vector<float> out(static_cast<std::size_t>(n));
    // Convert in bounded pieces so a large tensor needs no second full-size buffer.
    constexpr std::size_t chunk = 1 << 20;
    std::vector<unsigned char> buf;
    const std::size_t es = dtype_size(t.dtype);
    for (std::size_t start = 0; start < out.size(); start += chunk) {
        const std::size_t cnt = std::min(chunk, out.size() - start);
        buf.resize(cnt * es);
        src_->read(t.offset + start * es, buf.data(), buf.size());
        const unsigned char* b = buf.data();
        float* o = out.data() + start;
        for (std::size_t i = 0; i < cnt; ++i) {
            switch (t.dtype) {
            case DType::F32: std::memcpy(&o[i], b + 4 * i, 4); break;
            case DType::F64: { double d; std::memcpy(&d, b + 8 * i, 8); o[i] = static_cast<float>(d); break; }
            case DType::F16: { std::uint16_t h; std::memcpy(&h, b + 2 * i, 2); o[i] = half_to_float(h); break; }
            case DType::BF16: { std::uint16_t h; std::memcpy(&h, b + 2 * i, 2); o[i] = bf16_to_float(h); break; }
            case DType::I8: o[i] = static_cast<float>(static_cast<std::int8_t>(b[i])); break;
            case DType::U8: o[i] = static_cast<float>(b[i]); break;
            case DType::I16: { std::int16_t v; std::memcpy(&v, b + 2 * i, 2); o[i] = v; break; }
            case DType::I32: { std::int32_t v; std::memcpy(&v, b + 4 * i, 4); o[i] = static_cast<float>(v); break; }
            }
        }
    }
    return out;
}

std::vector<float> TensorFile::read_f32(const std::string& name) const {
    const TensorInfo& t = info(name);
    std::vector<float> v = convert(t);
    const bool integer = t.dtype == DType::I8 || t.dtype == DType::I16 || t.dtype == DType::I32 ||
                         t.dtype == DType::U8;
    auto sit = index_.find(name + "_scale");
    if (!integer || sit == index_.end()) return v;
    const TensorInfo& s = sit->second;
    if (s.dtype == DType::I8 || s.dtype == DType::I16 || s.dtype == DType::I32 || s.dtype == DType::U8)
        throw std::runtime_error(describe() + ": " + name + "_scale has dtype " + dtype_name(s.dtype));
    std::vector<float> scale = convert(s);
    const std::int64_t rows = t.shape.empty() ? 1 : t.shape[0];
    std::size_t per = 0;
    if (scale.size() == 1) {
        per = v.size();
    } else if (rows > 0 && static_cast<std::int64_t>(scale.size()) == rows) {
        per = v.size() / static_cast<std::size_t>(rows);
    } else {
        throw std::runtime_error(describe() + ": " + name + "_scale has " + std::to_string(scale.size()) +
                                 " values for " + std::to_string(rows) + " rows");
    }
    for (std::size_t r = 0; r < scale.size(); ++r) {
        const float sc = scale[r];
        if (!(sc > 0.0f) || !std::isfinite(sc))
            throw std::runtime_error(describe() + ": " + name + "_scale holds a non-positive value");
        for (std::size_t i = r * per; i < (r + 1) * per; ++i) v[i] /= sc;
    }
    return v;
}

long long TensorFile::read_scalar(const std::string& name) const {
    const TensorInfo& t = info(name);
    if (t.numel() != 1) throw std::runtime_error(describe() + ": " + name + " is not a scalar");
    return static_cast<long long>(convert(t)[0]);
}

}  // namespace whisper
