// The CTranslate2 model.bin container: a version, the spec's name and
// revision, variables (name, shape, dtype, bytes) and aliases.
#include "tensor_file.h"

#include <stdexcept>

namespace whisper {

namespace {

constexpr std::uint32_t kMaxBinaryVersion = 6;
constexpr std::uint32_t kMaxWhisperRevision = 3;
constexpr std::uint32_t kMaxVariables = 1u << 20;
constexpr std::uint32_t kMaxRank = 8;

class Ct2File final : public TensorFile {
public:
    explicit Ct2File(std::unique_ptr<ByteSource> src) {
        src_ = std::move(src);
        parse();
    }
    std::string describe() const override { return "model.bin"; }

private:
    std::uint64_t pos_ = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("model.bin: " + what + " (at byte " + std::to_string(pos_) + ")");
    }
    void need(std::uint64_t n) const {
        if (pos_ > src_->size() || n > src_->size() - pos_) fail("file is truncated");
    }
    template <class T>
    T get() {
        need(sizeof(T));
        T v;
        src_->read(pos_, &v, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::string get_string() {
        const std::uint16_t len = get<std::uint16_t>();
        if (len == 0) fail("empty string");
        need(len);
        std::string s(len, '\0');
        src_->read(pos_, s.data(), len);
        pos_ += len;
        if (s.back() != '\0') fail("string is not terminated");
        s.pop_back();
        if (s.find('\0') != std::string::npos) fail("string holds a NUL byte");
        return s;
    }

    void parse() {
        const std::uint32_t version = get<std::uint32_t>();
        if (version < 1 || version > kMaxBinaryVersion)
            fail("unsupported binary version " + std::to_string(version));
        if (version >= 2) {
            const std::string spec = get_string();
            const std::uint32_t revision = get<std::uint32_t>();
            if (spec != "WhisperSpec") fail("not a Whisper model (" + spec + ")");
            if (revision > kMaxWhisperRevision)
                fail("Whisper model revision " + std::to_string(revision) + " is newer than this reader");
        }
        const std::uint32_t count = get<std::uint32_t>();
        if (count > kMaxVariables) fail("implausible variable count " + std::to_string(count));
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name = get_string();
            const std::uint8_t rank = get<std::uint8_t>();
            if (rank > kMaxRank) fail("variable " + name + " has rank " + std::to_string(rank));
            TensorInfo t;
            for (std::uint8_t r = 0; r < rank; ++r) t.shape.push_back(get<std::uint32_t>());
            const std::int64_t numel = checked_numel(t.shape, "model.bin: variable " + name);
            std::uint64_t nbytes = 0;
            if (version >= 4) {
                const std::uint8_t id = get<std::uint8_t>();
                switch (id) {
                case 0: t.dtype = DType::F32; break;
                case 1: t.dtype = DType::I8; break;
                case 2: t.dtype = DType::I16; break;
                case 3: t.dtype = DType::I32; break;
                case 4: t.dtype = DType::F16; break;
                case 5: t.dtype = DType::BF16; break;
                default: fail("variable " + name + " has unknown dtype id " + std::to_string(id));
                }
                nbytes = get<std::uint32_t>();
            } else {
                const std::uint8_t item = get<std::uint8_t>();
                switch (item) {
                case 4: t.dtype = DType::F32; break;
                case 2: t.dtype = DType::I16; break;
                case 1: t.dtype = DType::I8; break;
                default: fail("variable " + name + " has item size " + std::to_string(item));
                }
                nbytes = static_cast<std::uint64_t>(get<std::uint32_t>()) * item;
            }
            if (static_cast<std::uint64_t>(numel) * dtype_size(t.dtype) != nbytes)
                fail("variable " + name + " has " + std::to_string(nbytes) + " bytes for shape " +
                     shape_string(t.shape) + " of " + dtype_name(t.dtype));
            need(nbytes);
            t.offset = pos_;
            t.nbytes = nbytes;
            pos_ += nbytes;
            if (!index_.emplace(std::move(name), t).second) fail("duplicate variable");
        }
        if (version >= 3) {
            const std::uint32_t aliases = get<std::uint32_t>();
            if (aliases > kMaxVariables) fail("implausible alias count");
            std::vector<std::pair<std::string, std::string>> pairs;
            for (std::uint32_t i = 0; i < aliases; ++i) {
                std::string alias = get_string();
                std::string target = get_string();
                pairs.emplace_back(std::move(alias), std::move(target));
            }
            // Aliases name variables, never other aliases: resolve against the variables only.
            const auto variables = index_;
            for (const auto& [alias, target] : pairs) {
                auto it = variables.find(target);
                if (it == variables.end()) fail("alias " + alias + " points to missing " + target);
                if (variables.count(alias)) fail("alias " + alias + " shadows a variable");
                index_[alias] = it->second;
                for (const char* suffix : {"_scale", "_zero"}) {
                    auto s = variables.find(target + suffix);
                    if (s != variables.end()) index_[alias + suffix] = s->second;
                }
            }
        }
    }
};

}  // namespace

std::unique_ptr<TensorFile> read_ct2_model(std::unique_ptr<ByteSource> src) {
    return std::make_unique<Ct2File>(std::move(src));
}

}  // namespace whisper
