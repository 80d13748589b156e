#include "onnx_weights.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace whisper::onnx {
namespace {

// Field numbers of the ONNX protobuf messages read here.
constexpr int kModelGraph = 7;
constexpr int kGraphNode = 1;
constexpr int kGraphInitializer = 5;
constexpr int kNodeOutput = 2;
constexpr int kNodeAttribute = 5;
constexpr int kAttrName = 1;
constexpr int kAttrTensor = 5;
constexpr int kAttrGraph = 6;
constexpr int kAttrGraphs = 11;
constexpr int kTensorDims = 1;
constexpr int kTensorDataType = 2;
constexpr int kTensorFloatData = 4;
constexpr int kTensorName = 8;
constexpr int kTensorRawData = 9;
constexpr int kFloat = 1;

[[noreturn]] void malformed(const char* what) {
    throw std::runtime_error(std::string("malformed ONNX file: ") + what);
}

// One field of a protobuf message.
struct Field {
    int number = 0;
    int wire = 0;
    std::uint64_t varint = 0;     // wire type 0
    std::string_view bytes;       // wire type 2
};

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool done() const { return pos_ >= data_.size(); }

    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= data_.size()) malformed("truncated varint");
            auto b = static_cast<unsigned char>(data_[pos_++]);
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        malformed("varint too long");
    }

    Field next() {
        Field f;
        std::uint64_t key = varint();
        f.number = static_cast<int>(key >> 3);
        f.wire = static_cast<int>(key & 7);
        switch (f.wire) {
        case 0: f.varint = varint(); break;
        case 1: skip(8); break;
        case 5: skip(4); break;
        case 2: {
            std::uint64_t n = varint();
            if (n > data_.size() - pos_) malformed("field runs past its message");
            f.bytes = data_.substr(pos_, n);
            pos_ += n;
            break;
        }
        default: malformed("unsupported wire type");
        }
        return f;
    }

private:
    void skip(std::size_t n) {
        if (n > data_.size() - pos_) malformed("truncated field");
        pos_ += n;
    }
    std::string_view data_;
    std::size_t pos_ = 0;
};

struct RawTensor {
    std::string name;
    Tensor tensor;
    int data_type = 0;
    std::string_view raw;
    bool has_raw = false;
};

RawTensor parse_tensor(std::string_view msg) {
    RawTensor t;
    Reader r(msg);
    while (!r.done()) {
        Field f = r.next();
        if (f.number == kTensorDims) {
            if (f.wire == 0) {
                t.tensor.dims.push_back(static_cast<std::int64_t>(f.varint));
            } else if (f.wire == 2) {
                Reader packed(f.bytes);
                while (!packed.done()) t.tensor.dims.push_back(static_cast<std::int64_t>(packed.varint()));
            }
        } else if (f.number == kTensorDataType && f.wire == 0) {
            t.data_type = static_cast<int>(f.varint);
        } else if (f.number == kTensorName && f.wire == 2) {
            t.name = std::string(f.bytes);
        } else if (f.number == kTensorRawData && f.wire == 2) {
            t.raw = f.bytes;
            t.has_raw = true;
        } else if (f.number == kTensorFloatData && f.wire == 2) {
            // packed repeated float
            if (f.bytes.size() % 4) malformed("float_data length");
            std::size_t n = f.bytes.size() / 4;
            std::size_t old = t.tensor.values.size();
            t.tensor.values.resize(old + n);
            std::memcpy(t.tensor.values.data() + old, f.bytes.data(), n * 4);
        }
    }
    if (t.data_type == kFloat && t.has_raw) {
        if (t.raw.size() % 4) malformed("raw_data length");
        t.tensor.values.resize(t.raw.size() / 4);
        std::memcpy(t.tensor.values.data(), t.raw.data(), t.raw.size());
    }
    if (t.data_type == kFloat) {
        std::int64_t expect = t.tensor.element_count();
        if (expect != static_cast<std::int64_t>(t.tensor.values.size()))
            malformed("tensor size does not match its dimensions");
    }
    return t;
}

void parse_graph(std::string_view msg, std::map<std::string, Tensor>& out, int depth);

void parse_node(std::string_view msg, std::map<std::string, Tensor>& out, int depth) {
    std::string first_output;
    std::vector<std::string_view> attributes;
    Reader r(msg);
    while (!r.done()) {
        Field f = r.next();
        if (f.number == kNodeOutput && f.wire == 2 && first_output.empty()) first_output = std::string(f.bytes);
        else if (f.number == kNodeAttribute && f.wire == 2) attributes.push_back(f.bytes);
    }
    for (std::string_view a : attributes) {
        Reader ar(a);
        std::string name;
        std::string_view tensor;
        std::vector<std::string_view> graphs;
        while (!ar.done()) {
            Field f = ar.next();
            if (f.wire != 2) continue;
            if (f.number == kAttrName) name = std::string(f.bytes);
            else if (f.number == kAttrTensor) tensor = f.bytes;
            else if (f.number == kAttrGraph || f.number == kAttrGraphs) graphs.push_back(f.bytes);
        }
        if (!tensor.empty() && name == "value" && !first_output.empty()) {
            RawTensor t = parse_tensor(tensor);
            if (t.data_type == kFloat) out[first_output] = std::move(t.tensor);
        }
        for (std::string_view g : graphs) parse_graph(g, out, depth + 1);
    }
}

void parse_graph(std::string_view msg, std::map<std::string, Tensor>& out, int depth) {
    if (depth > 16) malformed("sub-graphs nested too deep");
    Reader r(msg);
    while (!r.done()) {
        Field f = r.next();
        if (f.wire != 2) continue;
        if (f.number == kGraphInitializer) {
            RawTensor t = parse_tensor(f.bytes);
            if (t.data_type == kFloat && !t.name.empty()) out[t.name] = std::move(t.tensor);
        } else if (f.number == kGraphNode) {
            parse_node(f.bytes, out, depth);
        }
    }
}

}  // namespace

std::int64_t Tensor::element_count() const {
    std::int64_t n = 1;
    for (auto d : dims) {
        if (d < 0 || (d > 0 && n > (std::int64_t(1) << 40) / d)) malformed("bad tensor dimensions");
        n *= d;
    }
    return n;
}

std::map<std::string, Tensor> read_float_tensors(std::string_view bytes) {
    std::map<std::string, Tensor> out;
    Reader r(bytes);
    bool graph = false;
    while (!r.done()) {
        Field f = r.next();
        if (f.number == kModelGraph && f.wire == 2) {
            parse_graph(f.bytes, out, 0);
            graph = true;
        }
    }
    if (!graph) malformed("no graph");
    return out;
}

std::map<std::string, Tensor> read_float_tensors_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return read_float_tensors(ss.str());
}

}  // namespace whisper::onnx
