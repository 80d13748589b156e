#include "weights.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace whisper {

namespace {

struct Part {
    std::string weight, bias;  // bias may be absent from the file (zeros)
};

class Reader {
public:
    Reader(const TensorFile& f, bool int8, Int8Kernel k) : f_(f), int8_(int8), kernel_(k) {}

    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(f_.describe() + ": " + what); }

    const TensorInfo& expect(const std::string& name, const std::vector<std::int64_t>& shape) const {
        const TensorInfo& t = f_.info(name);
        if (t.shape != shape)
            fail("tensor " + name + " has shape " + shape_string(t.shape) + ", expected " + shape_string(shape));
        return t;
    }
    std::vector<float> tensor(const std::string& name, const std::vector<std::int64_t>& shape) const {
        expect(name, shape);
        std::vector<float> v = f_.read_f32(name);
        for (float x : v)
            if (!std::isfinite(x)) fail("tensor " + name + " holds a value that is not finite");
        return v;
    }

    // Rows of all parts stacked into one layer ([q; k; v] for the fused attention input).
    Linear linear(const std::vector<Part>& parts, int out_each, int in, bool quantize = true) const {
        Linear l;
        l.out = out_each * static_cast<int>(parts.size());
        l.in = in;
        l.w.reserve(static_cast<std::size_t>(l.out) * in);
        bool any_bias = false;
        for (const Part& p : parts) any_bias |= !p.bias.empty() && f_.has(p.bias);
        for (const Part& p : parts) {
            std::vector<float> w = tensor(p.weight, {out_each, in});
            l.w.insert(l.w.end(), w.begin(), w.end());
            if (any_bias) {
                if (!p.bias.empty() && f_.has(p.bias)) {
                    std::vector<float> b = tensor(p.bias, {out_each});
                    l.bias.insert(l.bias.end(), b.begin(), b.end());
                } else {
                    l.bias.insert(l.bias.end(), out_each, 0.0f);
                }
            }
        }
        if (int8_ && quantize) l.quantize(kernel_);
        return l;
    }

    // Conv1d weights [out, in, 3] as a linear layer over unfolded input.
    Linear conv(const std::string& w, const std::string& b, int out, int in) const {
        Linear l;
        l.out = out;
        l.in = in * 3;
        l.w = tensor(w, {out, in, 3});
        l.bias = tensor(b, {out});
        return l;
    }

    LayerNorm norm(const std::string& gamma, const std::string& beta, int d, float eps) const {
        LayerNorm n;
        n.gamma = tensor(gamma, {d});
        n.beta = tensor(beta, {d});
        n.eps = eps;
        return n;
    }

    const TensorFile& file() const { return f_; }

private:
    const TensorFile& f_;
    bool int8_;
    Int8Kernel kernel_;
};

std::vector<float> sinusoids(int length, int channels) {
    std::vector<float> out(static_cast<std::size_t>(length) * channels);
    const int half = channels / 2;
    const double inc = std::log(10000.0) / (half - 1);
    for (int t = 0; t < length; ++t)
        for (int j = 0; j < half; ++j) {
            const double a = t * std::exp(-inc * j);
            out[static_cast<std::size_t>(t) * channels + j] = static_cast<float>(std::sin(a));
            out[static_cast<std::size_t>(t) * channels + half + j] = static_cast<float>(std::cos(a));
        }
    return out;
}

int count_layers(const TensorFile& f, const std::string& prefix, const std::string& probe) {
    int n = 0;
    while (f.has(prefix + std::to_string(n) + probe)) ++n;
    return n;
}

void check_config(const Reader& r, const std::optional<int>& cfg, int actual, const char* key) {
    if (cfg && *cfg != actual)
        r.fail(std::string("config.json gives ") + key + " " + std::to_string(*cfg) + " but the weights have " +
               std::to_string(actual));
}

int dim(const TensorInfo& t, std::size_t i) { return static_cast<int>(t.shape.at(i)); }

// The tensors under one prefix, named in either layout: CTranslate2 writes
// "<prefix>/self_attention/linear_0" with q, k and v fused, Hugging Face
// "<prefix>.self_attn.q_proj" and its siblings apart; their rows stack alike.
class Names {
public:
    Names(const Reader& r, bool ct2, std::string prefix, int d, float eps)
        : r_(r), ct2_(ct2), prefix_(std::move(prefix)), d_(d), eps_(eps) {}

    LayerNorm norm(const char* ct2_name, const char* hf_name) const {
        return ct2_ ? r_.norm(name(ct2_name, "/gamma"), name(ct2_name, "/beta"), d_, eps_)
                    : r_.norm(name(hf_name, ".weight"), name(hf_name, ".bias"), d_, eps_);
    }
    // One fused CTranslate2 tensor, or the Hugging Face parts of out_each rows each.
    Linear linear(const char* ct2_name, std::initializer_list<const char*> hf_names, int out_each, int in) const {
        std::vector<Part> parts;
        if (ct2_) parts.push_back(part(ct2_name, "/weight", "/bias"));
        else for (const char* n : hf_names) parts.push_back(part(n, ".weight", ".bias"));
        const int out = ct2_ ? out_each * static_cast<int>(hf_names.size()) : out_each;
        return r_.linear(parts, out, in);
    }
    Linear conv(const char* ct2_name, const char* hf_name, int out, int in) const {
        const Part p = ct2_ ? part(ct2_name, "/weight", "/bias") : part(hf_name, ".weight", ".bias");
        return r_.conv(p.weight, p.bias, out, in);
    }

    // The pieces encoder and decoder layers share.
    void self_attention(LayerNorm& ln, Linear& qkv, Linear& out) const {
        ln = norm("/self_attention/layer_norm", ".self_attn_layer_norm");
        qkv = linear("/self_attention/linear_0", {".self_attn.q_proj", ".self_attn.k_proj", ".self_attn.v_proj"}, d_,
                     d_);
        out = linear("/self_attention/linear_1", {".self_attn.out_proj"}, d_, d_);
    }
    void feed_forward(LayerNorm& ln, Linear& fc1, Linear& fc2, int ffn) const {
        ln = norm("/ffn/layer_norm", ".final_layer_norm");
        fc1 = linear("/ffn/linear_0", {".fc1"}, ffn, d_);
        fc2 = linear("/ffn/linear_1", {".fc2"}, d_, ffn);
    }

private:
    std::string name(const char* n, const char* suffix) const { return prefix_ + n + suffix; }
    Part part(const char* n, const char* weight, const char* bias) const { return {name(n, weight), name(n, bias)}; }

    const Reader& r_;
    bool ct2_;
    std::string prefix_;
    int d_;
    float eps_;
};

}  // namespace

Weights load_weights(const TensorFile& file, WeightLayout layout, const ModelConfig& cfg, bool int8,
                     Int8Kernel kernel, ThreadPool* pool) {
    Reader r(file, int8, kernel);
    const bool ct2 = layout == WeightLayout::Ct2;
    std::string p = "model.";
    if (!ct2 && !file.has("model.encoder.conv1.weight") && file.has("encoder.conv1.weight")) p.clear();

    const std::string conv1_w = ct2 ? "encoder/conv1/weight" : p + "encoder.conv1.weight";
    const TensorInfo& c1 = file.info(conv1_w);
    if (c1.shape.size() != 3 || c1.shape[2] != 3 || c1.shape[0] < 2 || c1.shape[1] < 1 ||
        c1.shape[0] > (1 << 16) || c1.shape[1] > 4096)
        r.fail("tensor " + conv1_w + " has shape " + shape_string(c1.shape) + ", expected [d_model, n_mels, 3]");

    Weights w;
    ModelDims& d = w.dims;
    d.d_model = dim(c1, 0);
    d.n_mels = dim(c1, 1);
    const int D = d.d_model;

    const std::string embed_name = ct2 ? "decoder/embeddings/weight" : p + "decoder.embed_tokens.weight";
    const TensorInfo& emb = file.info(embed_name);
    if (emb.shape.size() != 2 || emb.shape[1] != D || emb.shape[0] < 1 || emb.shape[0] > (1 << 24))
        r.fail("tensor " + embed_name + " has shape " + shape_string(emb.shape));
    d.n_vocab = dim(emb, 0);

    const std::string dec_pos = ct2 ? "decoder/position_encodings/encodings" : p + "decoder.embed_positions.weight";
    const TensorInfo& dp = file.info(dec_pos);
    if (dp.shape.size() != 2 || dp.shape[1] != D || dp.shape[0] < 1 || dp.shape[0] > (1 << 20))
        r.fail("tensor " + dec_pos + " has shape " + shape_string(dp.shape));
    d.n_text_ctx = dim(dp, 0);

    const std::string enc_pos = ct2 ? "encoder/position_encodings/encodings" : p + "encoder.embed_positions.weight";
    if (file.has(enc_pos)) {
        const TensorInfo& ep = file.info(enc_pos);
        if (ep.shape.size() != 2 || ep.shape[1] != D || ep.shape[0] < 1 || ep.shape[0] > (1 << 20))
            r.fail("tensor " + enc_pos + " has shape " + shape_string(ep.shape));
        d.n_audio_ctx = dim(ep, 0);
    } else if (cfg.max_source_positions) {
        d.n_audio_ctx = *cfg.max_source_positions;
    } else {
        r.fail("no encoder position table and no max_source_positions in config.json");
    }

    const std::string enc_prefix = ct2 ? "encoder/layer_" : p + "encoder.layers.";
    const std::string dec_prefix = ct2 ? "decoder/layer_" : p + "decoder.layers.";
    const std::string probe = ct2 ? "/ffn/linear_0/weight" : ".fc1.weight";
    d.n_encoder_layers = count_layers(file, enc_prefix, probe);
    d.n_decoder_layers = count_layers(file, dec_prefix, probe);
    if (d.n_encoder_layers == 0 || d.n_decoder_layers == 0) r.fail("the model has no encoder or decoder layers");

    int enc_heads = 0, dec_heads = 0;
    if (ct2 && file.has("encoder/num_heads")) enc_heads = static_cast<int>(file.read_scalar("encoder/num_heads"));
    if (ct2 && file.has("decoder/num_heads")) dec_heads = static_cast<int>(file.read_scalar("decoder/num_heads"));
    if (enc_heads == 0) enc_heads = cfg.encoder_heads.value_or(D % 64 == 0 ? D / 64 : 0);
    if (dec_heads == 0) dec_heads = cfg.decoder_heads.value_or(enc_heads);
    if (enc_heads <= 0 || dec_heads != enc_heads || D % enc_heads != 0)
        r.fail("cannot use " + std::to_string(enc_heads) + " / " + std::to_string(dec_heads) +
               " attention heads with d_model " + std::to_string(D));
    d.n_heads = enc_heads;
    if (ct2) {
        for (const char* side : {"encoder", "decoder"}) {
            const std::string act = std::string(side) + "/activation";
            if (file.has(act) && file.read_scalar(act) != 3) r.fail(act + " is not GELU");
            const std::string pre = std::string(side) + "/pre_norm";
            if (file.has(pre) && file.read_scalar(pre) != 1) r.fail(pre + " is not set");
        }
        if (file.has("decoder/scale_embeddings") && file.read_scalar("decoder/scale_embeddings") != 0)
            r.fail("scaled embeddings are not supported");
    }
    if (cfg.activation && *cfg.activation != "gelu")
        r.fail("config.json: activation " + *cfg.activation + " is not supported");

    check_config(r, cfg.d_model, D, "d_model");
    check_config(r, cfg.num_mel_bins, d.n_mels, "num_mel_bins");
    check_config(r, cfg.encoder_layers, d.n_encoder_layers, "encoder_layers");
    check_config(r, cfg.decoder_layers, d.n_decoder_layers, "decoder_layers");
    check_config(r, cfg.vocab_size, d.n_vocab, "vocab_size");
    check_config(r, cfg.max_source_positions, d.n_audio_ctx, "max_source_positions");
    check_config(r, cfg.max_target_positions, d.n_text_ctx, "max_target_positions");
    check_config(r, cfg.encoder_heads, d.n_heads, "encoder_attention_heads");
    if (cfg.feature_size && *cfg.feature_size != d.n_mels)
        r.fail("preprocessor_config.json gives feature_size " + std::to_string(*cfg.feature_size) +
               " but the model takes " + std::to_string(d.n_mels) + " mel bins");

    const float eps = static_cast<float>(cfg.layer_norm_epsilon.value_or(1e-5));
    const Names top(r, ct2, ct2 ? "" : p, D, eps);
    auto layer = [&](const std::string& prefix, int i) { return Names(r, ct2, prefix + std::to_string(i), D, eps); };

    // Convolutions and positions.
    w.conv1 = top.conv("encoder/conv1", "encoder.conv1", D, d.n_mels);
    w.conv2 = top.conv("encoder/conv2", "encoder.conv2", D, D);
    w.enc_pos = file.has(enc_pos) ? r.tensor(enc_pos, {d.n_audio_ctx, D}) : sinusoids(d.n_audio_ctx, D);
    w.dec_pos = r.tensor(dec_pos, {d.n_text_ctx, D});

    const std::string enc_ffn_probe = enc_prefix + "0" + probe;
    const TensorInfo& f0 = file.info(enc_ffn_probe);
    if (f0.shape.size() != 2 || f0.shape[1] != D || f0.shape[0] < 1 || f0.shape[0] > (1 << 20))
        r.fail("tensor " + enc_ffn_probe + " has shape " + shape_string(f0.shape));
    const int ffn = dim(f0, 0);
    check_config(r, cfg.encoder_ffn, ffn, "encoder_ffn_dim");

    // Layers convert (and quantise) independently: read them in parallel.
    auto each_layer = [&](int n, const std::function<void(int)>& fn) {
        if (pool) pool->parallel_for(n, fn);
        else for (int i = 0; i < n; ++i) fn(i);
    };
    w.enc.resize(d.n_encoder_layers);
    each_layer(d.n_encoder_layers, [&](int i) {
        const Names L = layer(enc_prefix, i);
        EncoderLayer& e = w.enc[i];
        L.self_attention(e.ln_attn, e.qkv, e.out);
        L.feed_forward(e.ln_ffn, e.fc1, e.fc2, ffn);
    });
    w.enc_ln = top.norm("encoder/layer_norm", "encoder.layer_norm");

    const TensorInfo& g0 = file.info(dec_prefix + "0" + probe);
    if (g0.shape.size() != 2 || g0.shape[1] != D || g0.shape[0] < 1 || g0.shape[0] > (1 << 20))
        r.fail("tensor " + dec_prefix + "0" + probe + " has shape " + shape_string(g0.shape));
    const int dffn = dim(g0, 0);
    check_config(r, cfg.decoder_ffn, dffn, "decoder_ffn_dim");
    w.dec.resize(d.n_decoder_layers);
    each_layer(d.n_decoder_layers, [&](int i) {
        const Names L = layer(dec_prefix, i);
        DecoderLayer& l = w.dec[i];
        L.self_attention(l.ln_self, l.self_qkv, l.self_out);
        l.ln_cross = L.norm("/attention/layer_norm", ".encoder_attn_layer_norm");
        l.cross_q = L.linear("/attention/linear_0", {".encoder_attn.q_proj"}, D, D);
        l.cross_kv = L.linear("/attention/linear_1", {".encoder_attn.k_proj", ".encoder_attn.v_proj"}, D, D);
        l.cross_out = L.linear("/attention/linear_2", {".encoder_attn.out_proj"}, D, D);
        L.feed_forward(l.ln_ffn, l.fc1, l.fc2, dffn);
    });
    w.dec_ln = top.norm("decoder/layer_norm", "decoder.layer_norm");

    // Embeddings and the output projection, shared unless the file holds a
    // different projection (CTranslate2 aliases identical ones).
    Linear embed = r.linear({Part{embed_name, ""}}, d.n_vocab, D, false);
    const std::string proj_name = ct2 ? "decoder/projection/weight" : "proj_out.weight";
    const std::string proj_bias = ct2 ? "decoder/projection/bias" : "";
    bool tied = true;
    Linear proj;
    if (file.has(proj_name)) {
        const TensorInfo& pi = file.info(proj_name);
        const TensorInfo& ei = file.info(embed_name);
        if (!(pi.offset == ei.offset && pi.nbytes == ei.nbytes && pi.shape == ei.shape)) {
            proj = r.linear({Part{proj_name, proj_bias}}, d.n_vocab, D, false);
            tied = proj.w == embed.w && proj.bias.empty();
        } else if (!proj_bias.empty() && file.has(proj_bias)) {
            proj = r.linear({Part{proj_name, proj_bias}}, d.n_vocab, D, false);
            tied = false;
        }
    }
    if (int8) embed.quantize(kernel);
    w.embed = std::make_shared<Linear>(std::move(embed));
    if (tied) {
        w.proj = w.embed;
    } else {
        if (int8) proj.quantize(kernel);
        w.proj = std::make_shared<Linear>(std::move(proj));
    }
    return w;
}

}  // namespace whisper
