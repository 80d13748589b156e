// Model files that are truncated, inconsistent or hostile must give a clear
// error, never a crash; the JSON files beside them are read in both key families.
#include "engine/whisper/model.h"
#include "engine/whisper/tensor_file.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace whisper;

namespace {

// Little-endian writer for hand-made model.bin and safetensors files.
struct Bytes {
    std::string b;
    Bytes& u8(unsigned v) { b.push_back(static_cast<char>(v)); return *this; }
    Bytes& u16(unsigned v) { return raw(&v, 2); }
    Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
    Bytes& u64(std::uint64_t v) { return raw(&v, 8); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& raw(const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); return *this; }
    Bytes& str(const std::string& s) { u16(s.size() + 1); b += s; b.push_back('\0'); return *this; }
    Bytes& text(const std::string& s) { b += s; return *this; }
};

Bytes ct2_head(std::uint32_t count, std::uint32_t version = 6, const std::string& spec = "WhisperSpec",
               std::uint32_t revision = 3) {
    Bytes h;
    h.u32(version).str(spec).u32(revision).u32(count);
    return h;
}

// One float32 variable "w" of shape [2] = {1, 2}.
Bytes& ct2_var(Bytes& b, const std::string& name = "w") {
    return b.str(name).u8(1).u32(2).u8(0).u32(8).f32(1.0f).f32(2.0f);
}

void read_everything(const TensorFile& f) {
    for (const auto& [name, info] : f.index()) (void)f.read_f32(name);
}

void expect_error(const std::function<void()>& fn, const std::string& fragment, const std::string& label) {
    try {
        fn();
        ADD_FAILURE() << label << ": no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << label << ": " << e.what();
    }
}

TEST(ModelBin, HostileContainersAreRejected) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", "", "truncated"});
    cases.push_back({"version 7", ct2_head(0, 7).b, "unsupported binary version"});
    cases.push_back({"version 0", ct2_head(0, 0).b, "unsupported binary version"});
    cases.push_back({"other model", ct2_head(0, 6, "TransformerSpec").b, "not a Whisper model"});
    cases.push_back({"newer revision", ct2_head(0, 6, "WhisperSpec", 4).b, "newer"});
    {
        Bytes b;
        b.u32(6).u16(0);
        cases.push_back({"empty string", b.b, "empty string"});
    }
    {
        Bytes b;
        b.u32(6).u16(4).text("abcd");
        cases.push_back({"unterminated string", b.b, "not terminated"});
    }
    {
        Bytes b;
        b.u32(6).u16(200).text("short");
        cases.push_back({"string past the end", b.b, "truncated"});
    }
    {
        Bytes b = ct2_head(1);
        b.str("w").u8(9);
        cases.push_back({"rank 9", b.b, "rank"});
    }
    {
        Bytes b = ct2_head(1);
        b.str("w").u8(1).u32(2).u8(9).u32(8);
        cases.push_back({"dtype id 9", b.b, "unknown dtype id"});
    }
    {
        Bytes b = ct2_head(1);
        b.str("w").u8(1).u32(2).u8(0).u32(12).f32(1).f32(2).f32(3);
        cases.push_back({"byte count off", b.b, "bytes for shape"});
    }
    {
        Bytes b = ct2_head(1);
        b.str("w").u8(1).u32(1000).u8(0).u32(4000).f32(1);
        cases.push_back({"data past the end", b.b, "truncated"});
    }
    {
        Bytes b = ct2_head(1);
        b.str("w").u8(4).u32(0xffffffffu).u32(0xffffffffu).u32(0xffffffffu).u32(0xffffffffu).u8(0).u32(0);
        cases.push_back({"huge shape", b.b, "too large"});
    }
    cases.push_back({"variable count", ct2_head(0x7fffffff).b, "implausible"});
    {
        Bytes b = ct2_head(2);
        ct2_var(b);
        ct2_var(b);
        b.u32(0);
        cases.push_back({"duplicate", b.b, "duplicate"});
    }
    {
        Bytes b = ct2_head(1);
        ct2_var(b).u32(1).str("alias").str("nothing");
        cases.push_back({"dangling alias", b.b, "points to missing"});
    }
    {
        Bytes b = ct2_head(1);
        ct2_var(b).u32(3);
        cases.push_back({"aliases cut off", b.b, "truncated"});
    }
    {
        // int8 weight whose scale has the wrong length.
        Bytes b = ct2_head(2);
        b.str("m").u8(2).u32(2).u32(2).u8(1).u32(4).u8(1).u8(2).u8(3).u8(4);
        b.str("m_scale").u8(1).u32(3).u8(0).u32(12).f32(1).f32(1).f32(1);
        b.u32(0);
        cases.push_back({"scale rows", b.b, "_scale has 3 values"});
    }
    {
        Bytes b = ct2_head(2);
        b.str("m").u8(1).u32(2).u8(1).u32(2).u8(1).u8(2);
        b.str("m_scale").u8(0).u8(0).u32(4).f32(0.0f);
        b.u32(0);
        cases.push_back({"zero scale", b.b, "non-positive"});
    }
    for (const auto& c : cases)
        expect_error([&] { read_everything(*read_ct2_model(memory_source(c.bytes))); }, c.error, c.label);
}

TEST(ModelBin, VariablesAliasesAndQuantisedValuesAreRead) {
    Bytes b = ct2_head(4);
    ct2_var(b, "a/weight");
    b.str("q/weight").u8(2).u32(2).u32(2).u8(1).u32(4).u8(2).u8(0xfe).u8(10).u8(20);  // int8 {2,-2,10,20}
    b.str("q/weight_scale").u8(1).u32(2).u8(0).u32(8).f32(2.0f).f32(10.0f);
    std::uint16_t h[2] = {0x3c00, 0xc000};  // float16 1, -2
    b.str("h").u8(1).u32(2).u8(4).u32(4).raw(h, 4);
    b.u32(1).str("p/weight").str("q/weight");
    auto f = read_ct2_model(memory_source(b.b));
    EXPECT_EQ(f->read_f32("a/weight"), (std::vector<float>{1, 2}));
    EXPECT_EQ(f->read_f32("q/weight"), (std::vector<float>{1, -1, 1, 2}));
    EXPECT_EQ(f->read_f32("p/weight"), (std::vector<float>{1, -1, 1, 2}));  // the alias keeps its scale
    EXPECT_EQ(f->read_f32("h"), (std::vector<float>{1, -2}));
    EXPECT_EQ(f->info("p/weight").offset, f->info("q/weight").offset);
}

Bytes safetensors(const std::string& header, std::size_t data_bytes, std::uint64_t declared = 0) {
    Bytes b;
    b.u64(declared ? declared : header.size()).text(header);
    b.b.append(data_bytes, '\0');
    return b;
}

TEST(Safetensors, HostileHeadersAreRejected) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    };
    const std::string ok = R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    const std::vector<Case> cases = {
        {"short", "abc", "truncated"},
        {"huge header", safetensors(ok, 8, 200'000'000).b, "too large"},
        {"header past the end", safetensors(ok, 0, ok.size() + 100).b, "past the end"},
        {"not JSON", safetensors("{nope", 0).b, "not valid JSON"},
        {"not an object", safetensors("[1,2]", 0).b, "not a JSON object"},
        {"offsets past the end", safetensors(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 4).b,
         "past the end"},
        {"size mismatch", safetensors(R"({"t":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8).b,
         "bytes for shape"},
        {"reversed offsets", safetensors(R"({"t":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", 8).b,
         "past the end"},
        {"complex dtype", safetensors(R"({"t":{"dtype":"C64","shape":[1],"data_offsets":[0,8]}})", 8).b,
         "unsupported dtype C64"},
        {"negative dim", safetensors(R"({"t":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8).b,
         "bad dimension"},
        {"missing offsets", safetensors(R"({"t":{"dtype":"F32","shape":[2]}})", 8).b, "lacks"},
        {"huge shape",
         safetensors(R"({"t":{"dtype":"F32","shape":[1099511627776,1099511627776],"data_offsets":[0,8]}})", 8).b,
         "too large"},
    };
    for (const auto& c : cases)
        expect_error([&] { read_everything(*read_safetensors(memory_source(c.bytes))); }, c.error, c.label);
}

TEST(Safetensors, HalfAndBfloatConvert) {
    const std::string header =
        R"({"__metadata__":{"format":"pt"},"h":{"dtype":"F16","shape":[3],"data_offsets":[0,6]},)"
        R"("b":{"dtype":"BF16","shape":[2],"data_offsets":[6,10]}})";
    Bytes b;
    b.u64(header.size()).text(header);
    std::uint16_t v[5] = {0x3c00, 0x0001, 0x7bff, 0x3f80, 0xc040};  // 1, smallest subnormal, 65504; 1, -3
    b.raw(v, 10);
    auto f = read_safetensors(memory_source(b.b));
    EXPECT_EQ(f->read_f32("h"), (std::vector<float>{1.0f, 5.9604645e-8f, 65504.0f}));
    EXPECT_EQ(f->read_f32("b"), (std::vector<float>{1.0f, -3.0f}));
}

TEST(SnapshotFiles, TruncatedWeightFilesFailCleanly) {
    const std::string good = wtest::model_dir("");
    for (const char* file : {"model.bin", "model.safetensors"}) {
        const std::string bytes = wtest::read_file(good + "/" + file);
        for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(100), bytes.size() / 2, bytes.size() - 1}) {
            const std::string dir = wtest::temp_dir("cut");
            wtest::copy_dir(good, dir);
            wtest::write_file(dir + "/" + file, bytes.substr(0, cut));
            expect_error([&] { load_model(dir, {.compute_type = "float32", .weights_file = file}); }, file,
                         std::string(file) + " cut at " + std::to_string(cut));
        }
    }
}

TEST(SnapshotFiles, ABrokenSafetensorsFallsBackToModelBin) {
    const std::string dir = wtest::temp_dir("fallback");
    wtest::copy_dir(wtest::model_dir(""), dir);
    auto whole = load_model(dir, {.compute_type = "float32", .threads = 1});
    EXPECT_EQ(whole->weights_file(), "model.safetensors");
    wtest::write_file(dir + "/model.safetensors", "garbage");
    auto m = load_model(dir, {.compute_type = "float32", .threads = 1});
    EXPECT_EQ(m->weights_file(), "model.bin");
    std::filesystem::remove(dir + "/model.bin");
    expect_error([&] { load_model(dir, {.compute_type = "float32"}); }, "model.safetensors", "no fallback");
    std::filesystem::remove(dir + "/model.safetensors");
    expect_error([&] { load_model(dir, {.compute_type = "float32"}); }, "no model.bin", "no weights");
    expect_error([&] { load_model(dir + "/absent", {}); }, "does not exist", "no folder");
}

TEST(SnapshotFiles, ConfigFamiliesAndMismatches) {
    struct Case {
        const char* label;
        const char* fixture;
        const char* weights;
        const char* file;     // replaced file, or "" to keep the fixture's
        const char* content;  // nullptr: delete it
        const char* error;    // "" : must load
    };
    const Case cases[] = {
        {"both families", "", "model.bin", "", "", ""},
        {"CTranslate2 keys only", "--config ct2", "model.bin", "", "", ""},
        {"no config.json", "--config none", "model.bin", "", "", ""},
        {"Hugging Face keys only", "--config hf", "model.safetensors", "", "", ""},
        {"no heads for safetensors", "--config none", "model.safetensors", "", "", "attention heads"},
        {"d_model differs", "", "model.bin", "config.json", R"({"d_model": 32})", "config.json gives d_model 32"},
        {"layers differ", "", "model.safetensors", "config.json", R"({"encoder_attention_heads": 2, "decoder_layers": 3})",
         "decoder_layers"},
        {"string where a number goes", "", "model.bin", "config.json", R"({"d_model": "16"})", "not an integer"},
        {"malformed config", "", "model.bin", "config.json", "{", "config.json is not valid JSON"},
        {"suppress list of strings", "", "model.bin", "config.json", R"({"suppress_ids": ["a"]})", "non-integer"},
        {"mel bins differ", "", "model.bin", "preprocessor_config.json", R"({"feature_size": 128})",
         "feature_size 128"},
        {"generation config", "", "model.bin", "generation_config.json", R"({"suppress_tokens": [7], "begin_suppress_tokens": [8, 9]})",
         ""},
        {"bad generation config", "", "model.bin", "generation_config.json", R"({"lang_to_id": {"<|sv|>": -4}})",
         "out-of-range"},
    };
    for (const Case& c : cases) {
        const std::string dir = wtest::temp_dir("cfg");
        wtest::copy_dir(wtest::model_dir(c.fixture), dir);
        if (*c.file) wtest::write_file(dir + "/" + c.file, c.content);
        auto load = [&] { return load_model(dir, {.compute_type = "float32", .threads = 1, .weights_file = c.weights}); };
        if (*c.error) {
            expect_error([&] { load(); }, c.error, c.label);
        } else {
            std::shared_ptr<WhisperModel> m;
            ASSERT_NO_THROW(m = load()) << c.label;
            EXPECT_EQ(m->dims().n_heads, 2) << c.label;
        }
    }
}

TEST(SnapshotFiles, DecodingFactsFromEitherFamily) {
    ModelConfig cfg;
    parse_config_json(R"({"d_model": 768, "suppress_ids": [1, 2], "suppress_ids_begin": [220, 50257],
                          "lang_ids": [50260, 50259], "alignment_heads": [[5, 3], [8, 0]], "eos_token_id": [1, 2]})",
                      cfg);
    EXPECT_EQ(cfg.d_model, 768);
    EXPECT_EQ(cfg.suppress_tokens, (std::vector<int>{1, 2}));
    EXPECT_EQ(cfg.begin_suppress_tokens, (std::vector<int>{220, 50257}));
    EXPECT_EQ(cfg.lang_ids, (std::vector<int>{50259, 50260}));
    EXPECT_EQ(cfg.alignment_heads.size(), 2u);
    EXPECT_FALSE(cfg.eos_token_id);  // a list of ids is not one id

    ModelConfig hf;
    parse_generation_json(R"({"suppress_tokens": [9], "max_initial_timestamp_index": 50,
                              "lang_to_id": {"<|en|>": 50259, "<|de|>": 50261}})",
                          hf);
    parse_config_json(R"({"suppress_tokens": [3], "begin_suppress_tokens": [220]})", hf);
    EXPECT_EQ(hf.suppress_tokens, (std::vector<int>{9}));  // generation_config.json wins
    EXPECT_EQ(hf.begin_suppress_tokens, (std::vector<int>{220}));
    EXPECT_EQ(hf.max_initial_timestamp_index, 50);
    EXPECT_EQ(hf.lang_ids, (std::vector<int>{50259, 50261}));

    ModelConfig pre;
    parse_preprocessor_json(R"({"feature_size": 128, "sampling_rate": 16000, "chunk_length": 30})", pre);
    EXPECT_EQ(pre.feature_size, 128);
    EXPECT_THROW(parse_preprocessor_json(R"({"hop_length": 0})", pre), std::runtime_error);
    EXPECT_THROW(parse_config_json("[]", pre), std::runtime_error);
}

TEST(SnapshotFiles, NullDecodingFactsCountAsNotGiven) {
    // A converter writes null for every list its source did not have: nothing
    // is known then, and null never hides what another key or file gave.
    const char* all_null =
        R"({"alignment_heads": null, "lang_ids": null, "suppress_ids": null, "suppress_ids_begin": null})";
    ModelConfig none;
    parse_config_json(all_null, none);
    EXPECT_FALSE(none.suppress_tokens);
    EXPECT_FALSE(none.begin_suppress_tokens);
    EXPECT_TRUE(none.lang_ids.empty());
    EXPECT_TRUE(none.alignment_heads.empty());

    ModelConfig gen;
    parse_generation_json(R"({"suppress_tokens": [9], "begin_suppress_tokens": [220], "alignment_heads": [[1, 0]],
                              "lang_to_id": {"<|en|>": 50259}})",
                          gen);
    parse_config_json(all_null, gen);
    EXPECT_EQ(gen.suppress_tokens, (std::vector<int>{9}));
    EXPECT_EQ(gen.begin_suppress_tokens, (std::vector<int>{220}));
    EXPECT_EQ(gen.lang_ids, (std::vector<int>{50259}));
    EXPECT_EQ(gen.alignment_heads.size(), 1u);

    ModelConfig both;
    parse_config_json(R"({"suppress_ids": null, "suppress_tokens": [3], "suppress_ids_begin": null,
                          "begin_suppress_tokens": [220], "d_model": null})",
                      both);
    EXPECT_EQ(both.suppress_tokens, (std::vector<int>{3}));
    EXPECT_EQ(both.begin_suppress_tokens, (std::vector<int>{220}));
    EXPECT_FALSE(both.d_model);

    // The converter's own file, read as a whole folder.
    const std::string shared = wtest::shared_model_dir("ct2-tiny");
    ASSERT_FALSE(shared.empty()) << "shared fixture ct2-tiny not found under " << OMB_SHARED_DIR;
    const ModelConfig file = read_model_config(shared);
    EXPECT_FALSE(file.suppress_tokens);
    EXPECT_FALSE(file.begin_suppress_tokens);
    EXPECT_TRUE(file.lang_ids.empty());
    EXPECT_TRUE(file.alignment_heads.empty());
}

}  // namespace
