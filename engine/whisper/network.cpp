// Encoder and decoder forward passes, the per-call decoder state, and the
// loader that puts a model together from a snapshot folder.
#include "attention.h"
#include "encoder_attention.h"
#include "int8_rows.h"
#include "large_buffer.h"
#include "model.h"
#include "normed_linear.h"
#include "shared_threads.h"
#include "weights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace whisper {

namespace {

void layer_norm_rows(const LayerNorm& ln, const float* x, int rows, int d, float* y, ThreadPool& pool) {
    const int block = 32;
    pool.parallel_for((rows + block - 1) / block, [&](int t) {
        const int r0 = t * block;
        ln.forward(x + static_cast<std::size_t>(r0) * d, std::min(block, rows - r0), d,
                   y + static_cast<std::size_t>(r0) * d);
    });
}

class EncodedWindowImpl final : public WhisperEncodedWindow {
public:
    const void* owner = nullptr;
    int n_ctx = 0;
    std::vector<float> output;        // [n_ctx x d]
    std::vector<HeadMajorKV> cross;   // per decoder layer
    const std::vector<float>& encoder_output() const override { return output; }
};

// Self-attention keys and values of every position a decoder state computed:
// one row [k | v] of 2d values per layer, hypothesis and position. A
// hypothesis is the list of its rows, so that reordering hypotheses copies row
// numbers, never keys. Rows are allocated in blocks that never move. An int8
// network keeps them in float16 where the kernels read it: half the bytes
// every step streams, and late in a window that is most of what it reads.
class RowCache {
public:
    static constexpr int kBlockRows = 64;
    RowCache(int layers, int width, bool half) : layers_(layers), width_(width), half_(half) {}
    bool half() const { return half_; }
    // Numbers of `n` new rows (consecutive).
    int add(int n) {
        const int first = rows_;
        rows_ += n;
        const std::size_t bytes = static_cast<std::size_t>(layers_) * kBlockRows * width_ * (half_ ? 2 : 4);
        while (static_cast<std::size_t>(rows_) > blocks_.size() * kBlockRows)
            // Left uninitialised: pages are only touched as rows are written.
            blocks_.emplace_back(new float[bytes / sizeof(float)]);
        return first;
    }
    float* row(int layer, int r) const { return reinterpret_cast<float*>(at(layer, r)); }
    // Row r of `layer` takes one head's new key and value (at column `col` of
    // each half); qkv points at that head's query in the position's
    // [q | k | v] row, d columns each.
    void store(int layer, int r, int col, const float* qkv, int d, int hd) const {
        if (half_) {
            std::uint16_t* dst = half_row(layer, r) + col;
            store_half_row(qkv + d, dst, hd);
            store_half_row(qkv + 2 * d, dst + d, hd);
        } else {
            float* dst = row(layer, r) + col;
            std::memcpy(dst, qkv + d, sizeof(float) * hd);
            std::memcpy(dst + d, qkv + 2 * d, sizeof(float) * hd);
        }
    }
    std::uint16_t* half_row(int layer, int r) const { return reinterpret_cast<std::uint16_t*>(at(layer, r)); }

private:
    char* at(int layer, int r) const {
        return reinterpret_cast<char*>(blocks_[r / kBlockRows].get()) +
               (static_cast<std::size_t>(layer) * kBlockRows + r % kBlockRows) * width_ * (half_ ? 2 : 4);
    }
    int layers_, width_;
    bool half_;
    int rows_ = 0;
    std::vector<std::unique_ptr<float[]>> blocks_;
};

class ModelImpl;

class DecoderStateImpl final : public DecoderState {
public:
    DecoderStateImpl(const ModelImpl& m, std::shared_ptr<const EncodedWindowImpl> w);
    int vocab_size() const override;
    int batch() const override { return batch_; }
    int length() const override { return length_; }
    void forward(const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                 bool all_positions) override;
    void select(std::span<const int> parents) override;

private:
    // Self-attention of one step (one new position per hypothesis) for heads
    // [h0, h1) of `layer`: each hypothesis's new key and value into its row,
    // then every hypothesis of a head together. qkv: [batch x 3d]; out: [batch x d].
    void attend_heads_together(int layer, int h0, int h1, const float* qkv, float* out, int shared, int D, int hd);

    const ModelImpl& m_;
    std::shared_ptr<const EncodedWindowImpl> window_;
    int batch_ = 1;
    int length_ = 0;
    RowCache cache_;
    std::vector<std::vector<int>> rows_;   // per hypothesis: its cache row at each position
    std::vector<std::vector<int>> spare_;  // reused by select()
};

class ModelImpl final : public WhisperModel, public SharedThreads {
public:
    ModelImpl(std::unique_ptr<ThreadPool> pool, Weights w, ModelConfig cfg, std::string compute, std::string file)
        : w_(std::move(w)), cfg_(std::move(cfg)), compute_(std::move(compute)), file_(std::move(file)),
          pool_(std::move(pool)) {}

    const ModelDims& dims() const override { return w_.dims; }
    const ModelConfig& config() const override { return cfg_; }
    const std::string& compute_type() const override { return compute_; }
    const std::string& weights_file() const override { return file_; }
    int threads() const override { return pool_->size(); }
    void run_on_threads(int n, const std::function<void(int)>& fn) const override { pool_->parallel_for(n, fn); }

    std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const override;
    std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow> window) const override {
        auto w = std::dynamic_pointer_cast<const EncodedWindowImpl>(window);
        if (!w || w->owner != this) throw std::invalid_argument("start(): the window was not encoded by this model");
        return std::make_unique<DecoderStateImpl>(*this, std::move(w));
    }

    const Weights& weights() const { return w_; }
    ThreadPool& pool() const { return *pool_; }
    // An int8 network whose user asked for bfloat16: the encoder's attention
    // may then take bfloat16 inputs.
    bool bf16_attention = false;

private:
    Weights w_;
    ModelConfig cfg_;
    std::string compute_, file_;
    std::unique_ptr<ThreadPool> pool_;
};

std::shared_ptr<const EncodedWindow> ModelImpl::encode(const MelWindow& mel) const {
    const ModelDims& d = w_.dims;
    const int D = d.d_model, T = 2 * d.n_audio_ctx, C = d.n_audio_ctx;
    if (mel.n_mels != d.n_mels || mel.n_frames != T ||
        mel.data.size() != static_cast<std::size_t>(mel.n_mels) * mel.n_frames)
        throw std::invalid_argument("encode(): expected " + std::to_string(d.n_mels) + " x " + std::to_string(T) +
                                    " mel values, got " + std::to_string(mel.n_mels) + " x " +
                                    std::to_string(mel.n_frames));
    ThreadPool& pool = *pool_;

    // conv1 (kernel 3, stride 1, padding 1) over the unfolded mel, then GELU.
    // The unfolding runs over the pool in blocks of positions; every value,
    // padding included, is written once.
    constexpr int kUnfoldRows = 64;
    // The layers' buffers, allocated first: the convolutions work in two of
    // them, so that their own columns and rows cost no fresh memory (each
    // page of which faults once). Every value is written before it is read.
    const int ffn = w_.enc.front().fc1.out;
    LargeBuffer<float> x(static_cast<std::size_t>(C) * D), h(x.size()), a(x.size());
    LargeBuffer<float> big(static_cast<std::size_t>(C) * std::max(3 * D, ffn));
    LargeBuffer<float> kv(static_cast<std::size_t>(C) * 2 * D);
    LargeBuffer<float> own_col;
    auto columns = [&](std::size_t n) {
        if (big.size() >= n) return big.data();
        own_col.resize(n);
        return own_col.data();
    };
    float* col = columns(static_cast<std::size_t>(T) * d.n_mels * 3);
    pool.parallel_for((T + kUnfoldRows - 1) / kUnfoldRows, [&](int b) {
        for (int t = b * kUnfoldRows; t < std::min(T, (b + 1) * kUnfoldRows); ++t)
            for (int c = 0; c < d.n_mels; ++c)
                for (int k = 0; k < 3; ++k) {
                    const int s = t + k - 1;
                    col[(static_cast<std::size_t>(t) * d.n_mels + c) * 3 + k] =
                        (s >= 0 && s < T) ? mel.data[static_cast<std::size_t>(c) * T + s] : 0.0f;
                }
    });
    float* h1 = kv.data();  // T x D: as many values as the keys and values of C positions
    w_.conv1.forward(col, T, h1, pool, false, true);

    // conv2 (kernel 3, stride 2, padding 1), then GELU: C positions.
    col = columns(static_cast<std::size_t>(C) * D * 3);
    pool.parallel_for((C + kUnfoldRows - 1) / kUnfoldRows, [&](int b) {
        for (int t = b * kUnfoldRows; t < std::min(C, (b + 1) * kUnfoldRows); ++t)
            for (int k = 0; k < 3; ++k) {
                const int s = 2 * t + k - 1;
                float* dst = col + static_cast<std::size_t>(t) * D * 3 + k;
                if (s < 0 || s >= T) {
                    for (int c = 0; c < D; ++c) dst[3 * c] = 0.0f;
                    continue;
                }
                const float* src = h1 + static_cast<std::size_t>(s) * D;
                for (int c = 0; c < D; ++c) dst[3 * c] = src[c];
            }
    });
    w_.conv2.forward(col, C, x.data(), pool, false, true);
    LargeBuffer<float>().swap(own_col);
    pool.parallel_for((C + kUnfoldRows - 1) / kUnfoldRows, [&](int b) {
        const std::size_t i0 = static_cast<std::size_t>(b) * kUnfoldRows * D;
        const std::size_t i1 = std::min(x.size(), i0 + static_cast<std::size_t>(kUnfoldRows) * D);
        for (std::size_t i = i0; i < i1; ++i) x[i] += w_.enc_pos[i];
    });

    const int hd = D / d.n_heads;
    // int8: the norms hand their rows to the next product already quantised,
    // and the FFN's hidden rows pass from fc1 to fc2 only in int8.
    Int8Activations qa, qf;
    for (const EncoderLayer& l : w_.enc) {
        const bool q8 = l.qkv.quantized() && l.fc1.quantized() && l.fc2.quantized();
        if (q8) {
            layer_norm_quantized(l.ln_attn, x.data(), C, D, l.qkv.kernel, l.qkv.q.cols_padded, qa, pool);
            l.qkv.forward(qa, big.data(), pool);
        } else {
            layer_norm_rows(l.ln_attn, x.data(), C, D, h.data(), pool);
            l.qkv.forward(h.data(), C, big.data(), pool);
        }
        encoder_self_attention(big.data(), 3 * D, a.data(), D, C, d.n_heads, hd, bf16_attention, pool);
        l.out.forward(a.data(), C, x.data(), pool, true);
        if (q8) {
            layer_norm_quantized(l.ln_ffn, x.data(), C, D, l.fc1.kernel, l.fc1.q.cols_padded, qa, pool);
            prepare_activations(qf, C, l.fc2.q.cols_padded);
            l.fc1.forward(qa, nullptr, pool, false, true, &qf);
            l.fc2.forward(qf, x.data(), pool, true);
        } else {
            layer_norm_rows(l.ln_ffn, x.data(), C, D, h.data(), pool);
            l.fc1.forward(h.data(), C, big.data(), pool, false, true);
            l.fc2.forward(big.data(), C, x.data(), pool, true);
        }
    }
    auto out = std::make_shared<EncodedWindowImpl>();
    out->owner = this;
    out->n_ctx = C;
    out->output.resize(x.size());
    layer_norm_rows(w_.enc_ln, x.data(), C, D, out->output.data(), pool);
    // Cross-attention keys and values: once per window, shared by every
    // hypothesis and laid out per head for the decoder's reads. float16 halves
    // what every step reads; an int8 network cannot tell the difference.
    const bool half = compute_ == "int8";
    // int8: every layer's keys and values come from the same rows, quantised once.
    const bool q8 = !w_.dec.empty() && std::all_of(w_.dec.begin(), w_.dec.end(), [&](const DecoderLayer& l) {
        const Linear& first = w_.dec.front().cross_kv;
        return l.cross_kv.quantized() && l.cross_kv.kernel == first.kernel && l.cross_kv.q.cols_padded == first.q.cols_padded;
    });
    if (q8) {
        const Linear& first_kv = w_.dec.front().cross_kv;
        prepare_activations(qa, C, first_kv.q.cols_padded);
        pool.parallel_for((C + kUnfoldRows - 1) / kUnfoldRows, [&](int b) {
            quantize_activations(first_kv.kernel, out->output.data(), C, D, first_kv.q.cols_padded, qa, b * kUnfoldRows,
                                 (b + 1) * kUnfoldRows);
        });
    }
    for (const DecoderLayer& l : w_.dec) {
        if (q8) l.cross_kv.forward(qa, kv.data(), pool);
        else l.cross_kv.forward(out->output.data(), C, kv.data(), pool);
        out->cross.emplace_back(kv.data(), 2 * D, kv.data() + D, 2 * D, C, d.n_heads, hd, half, pool);
    }
    return out;
}

DecoderStateImpl::DecoderStateImpl(const ModelImpl& m, std::shared_ptr<const EncodedWindowImpl> w)
    : m_(m), window_(std::move(w)),
      cache_(m.dims().n_decoder_layers, 2 * m.dims().d_model,
             m.compute_type() == "int8" && fast_attention_kernels(m.dims().d_model / m.dims().n_heads)) {
    rows_.resize(1);
}

int DecoderStateImpl::vocab_size() const { return m_.dims().n_vocab; }

void DecoderStateImpl::attend_heads_together(int layer, int h0, int h1, const float* qkv, float* out, int shared,
                                             int D, int hd) {
    const int B = batch_, nk = length_ + 1;
    thread_local std::vector<std::vector<const float*>> key_rows;
    thread_local std::vector<std::vector<const std::uint16_t*>> half_rows;
    thread_local std::vector<const float* const*> key_lists;
    thread_local std::vector<const std::uint16_t* const*> half_lists;
    const bool half = cache_.half();
    for (int hh = h0; hh < h1; ++hh)
        for (int b = 0; b < B; ++b)
            cache_.store(layer, rows_[static_cast<std::size_t>(b)][static_cast<std::size_t>(length_)], hh * hd,
                         qkv + static_cast<std::size_t>(b) * 3 * D + hh * hd, D, hd);
    // Row addresses do not depend on the head: one list per hypothesis serves
    // every head of the task; the shared part is read from the first list only.
    auto fill = [&](auto& lists, auto& pointers, auto row_at) {
        lists.resize(static_cast<std::size_t>(B));
        pointers.resize(static_cast<std::size_t>(B));
        for (int b = 0; b < B; ++b) {
            auto& list = lists[static_cast<std::size_t>(b)];
            list.resize(static_cast<std::size_t>(nk));
            const std::vector<int>& mine = rows_[static_cast<std::size_t>(b)];
            for (int j = b == 0 ? 0 : shared; j < nk; ++j) list[static_cast<std::size_t>(j)] = row_at(mine[static_cast<std::size_t>(j)]);
            pointers[static_cast<std::size_t>(b)] = list.data();
        }
    };
    if (half)
        fill(half_rows, half_lists, [&](int r) { return static_cast<const std::uint16_t*>(cache_.half_row(layer, r)); });
    else
        fill(key_rows, key_lists, [&](int r) { return static_cast<const float*>(cache_.row(layer, r)); });
    for (int hh = h0; hh < h1; ++hh) {
        const float* q = qkv + hh * hd;
        float* o = out + hh * hd;
        if (half)
            attention_hypotheses_rows(q, 3 * D, B, half_lists.data(), shared, hh * hd, D + hh * hd, nk, hd, o, D);
        else
            attention_hypotheses_rows(q, 3 * D, B, key_lists.data(), shared, hh * hd, D + hh * hd, nk, hd, o, D);
    }
}

void DecoderStateImpl::forward(const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                               bool all_positions) {
    const Weights& W = m_.weights();
    const ModelDims& d = W.dims;
    const int D = d.d_model, B = batch_, V = d.n_vocab;
    if (static_cast<int>(tokens.size()) != B)
        throw std::invalid_argument("forward(): " + std::to_string(tokens.size()) + " token rows for " +
                                    std::to_string(B) + " hypotheses");
    const int L = static_cast<int>(tokens.front().size());
    if (L < 1) throw std::invalid_argument("forward(): no tokens");
    for (const auto& row : tokens) {
        if (static_cast<int>(row.size()) != L) throw std::invalid_argument("forward(): rows of different lengths");
        for (int t : row)
            if (t < 0 || t >= V) throw std::invalid_argument("forward(): token id " + std::to_string(t) + " out of range");
    }
    if (length_ + L > d.n_text_ctx)
        throw std::invalid_argument("forward(): " + std::to_string(length_ + L) + " positions exceed the decoder's " +
                                    std::to_string(d.n_text_ctx));
    ThreadPool& pool = m_.pool();
    const int R = B * L;  // rows: hypothesis-major
    std::vector<float> x(static_cast<std::size_t>(R) * D), h(x.size()), a(x.size());
    for (int b = 0; b < B; ++b)
        for (int i = 0; i < L; ++i) {
            float* row = x.data() + static_cast<std::size_t>(b * L + i) * D;
            W.embed->row(tokens[b][i], row);
            const float* pos = W.dec_pos.data() + static_cast<std::size_t>(length_ + i) * D;
            for (int c = 0; c < D; ++c) row[c] += pos[c];
        }
    const int ffn = W.dec.front().fc1.out;
    std::vector<float> big(static_cast<std::size_t>(R) * std::max(3 * D, ffn));
    const int H = d.n_heads, hd = D / H;
    const int past = length_;
    const int first_row = cache_.add(R);
    for (int b = 0; b < B; ++b)
        for (int i = 0; i < L; ++i) rows_[b].push_back(first_row + b * L + i);
    // A forward pass that fails leaves the hypotheses as they were.
    struct Undo {
        std::vector<std::vector<int>>& rows;
        int keep;
        bool armed = true;
        ~Undo() {
            if (armed)
                for (auto& r : rows) r.resize(keep);
        }
    } undo{rows_, past};
    // A step of several hypotheses: the rows they all have (from the start of
    // the cache) are read once per head for all of them.
    const bool grouped = L == 1 && B > 1 && fast_attention_kernels(hd);
    int shared = grouped ? past : 0;
    for (int b = 1; grouped && b < B && shared > 0; ++b) {
        int j = 0;
        while (j < shared && rows_[b][j] == rows_[0][j]) ++j;
        shared = j;
    }
    for (std::size_t li = 0; li < W.dec.size(); ++li) {
        const DecoderLayer& l = W.dec[li];
        normed_linear(l.self_qkv, l.ln_self, x.data(), R, big.data(), h.data(), pool);
        // Per (head, hypothesis): store the new keys and values, then attend.
        // A task takes whole heads, every hypothesis of a head one after the
        // other on one thread: hypotheses share the rows of their common
        // history (the prompt, most of what they decoded), which the first one
        // brings into this core's cache for the others. Split over threads,
        // each thread read them from memory again. Tasks none too small.
        const int pairs = B * H;
        const double head_macs = 2.0 * B * L * (past + L) * hd;
        const int per_task = B * std::max(1, static_cast<int>(std::ceil(3e4 / std::max(head_macs, 1.0))));
        const int layer = static_cast<int>(li);
        const bool half = cache_.half();
        pool.parallel_for((pairs + per_task - 1) / per_task, [&](int task) {
            thread_local std::vector<const float*> key_rows;
            thread_local std::vector<const std::uint16_t*> half_rows;
            if (grouped) {
                attend_heads_together(layer, task * per_task / B, std::min(pairs, (task + 1) * per_task) / B, big.data(),
                                      a.data(), shared, D, hd);
                return;
            }
            for (int t = task * per_task; t < std::min(pairs, (task + 1) * per_task); ++t) {
                const int hh = t / B, b = t % B;
                const std::vector<int>& mine = rows_[b];
                for (int i = 0; i < L; ++i)
                    cache_.store(layer, mine[past + i], hh * hd,
                                 big.data() + static_cast<std::size_t>(b * L + i) * 3 * D + hh * hd, D, hd);
                const float* q = big.data() + static_cast<std::size_t>(b * L) * 3 * D + hh * hd;
                float* o = a.data() + static_cast<std::size_t>(b * L) * D + hh * hd;
                if (half) {
                    half_rows.resize(past + L);
                    for (int j = 0; j < past + L; ++j) half_rows[j] = cache_.half_row(layer, mine[j]);
                    attention_head_rows(q, 3 * D, L, half_rows.data(), hh * hd, D + hh * hd, past + L, hd, past, o, D);
                } else {
                    key_rows.resize(past + L);
                    for (int j = 0; j < past + L; ++j) key_rows[j] = cache_.row(layer, mine[j]);
                    attention_head_rows(q, 3 * D, L, key_rows.data(), hh * hd, D + hh * hd, past + L, hd, past, o, D);
                }
            }
        });
        l.self_out.forward(a.data(), R, x.data(), pool, true);

        normed_linear(l.cross_q, l.ln_cross, x.data(), R, big.data(), h.data(), pool);
        window_->cross[li].attend(big.data(), D, R, a.data(), D, pool);
        l.cross_out.forward(a.data(), R, x.data(), pool, true);

        normed_linear(l.fc1, l.ln_ffn, x.data(), R, big.data(), h.data(), pool, true);
        l.fc2.forward(big.data(), R, x.data(), pool, true);
    }
    length_ += L;
    undo.armed = false;

    // Final norm and projection, for the rows asked for.
    const int out_rows = all_positions ? R : B;
    std::vector<float> sel(static_cast<std::size_t>(out_rows) * D);
    if (all_positions) {
        sel.swap(x);
    } else {
        for (int b = 0; b < B; ++b)
            std::memcpy(sel.data() + static_cast<std::size_t>(b) * D,
                        x.data() + static_cast<std::size_t>(b * L + L - 1) * D, sizeof(float) * D);
    }
    logits.resize(static_cast<std::size_t>(out_rows) * V);
    h.resize(sel.size());
    normed_linear(*W.proj, W.dec_ln, sel.data(), out_rows, logits.data(), h.data(), pool);
}

void DecoderStateImpl::select(std::span<const int> parents) {
    if (parents.empty()) throw std::invalid_argument("select(): no hypotheses");
    for (int p : parents)
        if (p < 0 || p >= batch_) throw std::invalid_argument("select(): parent index out of range");
    const int n = static_cast<int>(parents.size());
    // Children share their parent's rows; the next forward() appends to each.
    if (static_cast<int>(spare_.size()) < n) spare_.resize(n);
    for (int i = 0; i < n; ++i) spare_[i].assign(rows_[parents[i]].begin(), rows_[parents[i]].end());
    rows_.swap(spare_);
    rows_.resize(n);
    batch_ = n;
}

int default_threads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw == 0 ? 4u : hw, 1u, 8u));
}

}  // namespace

std::string resolve_compute_type(const std::string& requested) {
    if (requested == "float32") return "float32";
    for (const char* n : {"auto", "default", "int8", "int8_float32", "int8_float16", "int8_bfloat16", "float16",
                          "bfloat16", "int16"})
        if (requested == n) return "int8";
    throw std::invalid_argument("unknown compute type \"" + requested + "\"");
}

std::shared_ptr<WhisperModel> load_model(const std::string& snapshot_dir, const LoadOptions& options) {
    namespace fs = std::filesystem;
    const std::string compute = resolve_compute_type(options.compute_type);
    const int threads = options.threads > 0 ? options.threads : default_threads();
    std::error_code ec;
    if (!fs::is_directory(snapshot_dir, ec)) throw std::runtime_error("model folder " + snapshot_dir + " does not exist");
    ModelConfig cfg = read_model_config(snapshot_dir);
    const fs::path dir(snapshot_dir);
    const bool int8 = compute == "int8";
    const Int8Kernel kernel = best_int8_kernel();
    use_single_threaded_blas();

    auto pool = std::make_unique<ThreadPool>(threads);
    const bool bf16 = options.compute_type == "int8_bfloat16" || options.compute_type == "bfloat16";
    auto model = [&](Weights w, const char* name) {
        auto m = std::make_shared<ModelImpl>(std::move(pool), std::move(w), cfg, compute, name);
        m->bf16_attention = bf16;
        return m;
    };
    auto from = [&](const std::string& name) -> Weights {
        const std::string path = (dir / name).string();
        if (name == "model.bin")
            return load_weights(*read_ct2_model(open_file_source(path)), WeightLayout::Ct2, cfg, int8, kernel,
                                pool.get());
        return load_weights(*read_safetensors(open_file_source(path)), WeightLayout::HuggingFace, cfg, int8, kernel,
                            pool.get());
    };
    const bool has_st = fs::is_regular_file(dir / "model.safetensors", ec);
    const bool has_bin = fs::is_regular_file(dir / "model.bin", ec);
    std::string file = options.weights_file;
    if (!file.empty() && file != "model.bin" && file != "model.safetensors")
        throw std::invalid_argument("weights_file must be model.bin or model.safetensors");
    if (file.empty()) {
        if (!has_st && !has_bin)
            throw std::runtime_error("no model.bin or model.safetensors in " + snapshot_dir);
        if (has_st) {
            try {
                return model(from("model.safetensors"), "model.safetensors");
            } catch (const std::runtime_error&) {
                // An incomplete full-snapshot download: the converted weights may still be whole.
                if (!has_bin) throw;
            }
        }
        file = "model.bin";
    }
    return model(from(file), file.c_str());
}

}  // namespace whisper
