// The network's parameters in one internal form, whichever file they came
// from (CTranslate2's fused attention layout is the internal one).
#pragma once

#include "decoder_api.h"
#include "model_config.h"
#include "nn_ops.h"
#include "tensor_file.h"

#include <memory>
#include <vector>

namespace whisper {

struct EncoderLayer {
    LayerNorm ln_attn, ln_ffn;
    Linear qkv, out, fc1, fc2;
};

struct DecoderLayer {
    LayerNorm ln_self, ln_cross, ln_ffn;
    Linear self_qkv, self_out, cross_q, cross_kv, cross_out, fc1, fc2;
};

struct Weights {
    ModelDims dims;
    Linear conv1, conv2;                 // [d x n_mels*3], [d x d*3]; always float32
    std::vector<float> enc_pos;          // [n_audio_ctx x d]
    std::vector<EncoderLayer> enc;
    LayerNorm enc_ln;
    std::vector<float> dec_pos;          // [n_text_ctx x d]
    std::vector<DecoderLayer> dec;
    LayerNorm dec_ln;
    std::shared_ptr<Linear> embed;       // token embeddings [vocab x d]
    std::shared_ptr<Linear> proj;        // output projection; usually the same object
};

enum class WeightLayout { Ct2, HuggingFace };

// Builds the network from a file's tensors, checking every shape. With `int8`
// set, linear and embedding weights are quantised per row as they are read.
// Layers are read on `pool` when one is given.
Weights load_weights(const TensorFile& file, WeightLayout layout, const ModelConfig& cfg, bool int8,
                     Int8Kernel kernel, ThreadPool* pool = nullptr);

}  // namespace whisper
