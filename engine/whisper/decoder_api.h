// The seam between the Whisper network and the decoding layer.
//
// The network side (model files, encoder, decoder, int8) implements Model and
// DecoderState; the decoding side (logit rules, greedy/beam/sampling search)
// drives them and never sees weights. Tests of the search run a scripted
// DecoderState, so both sides can be checked on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace whisper {

// Log-mel features of one window, n_mels rows of n_frames values, row-major.
struct MelWindow {
    int n_mels = 0;
    int n_frames = 0;
    std::vector<float> data;
};

// The encoder's output for one window (and whatever the network derives from
// it once, such as the cross-attention keys and values). Immutable; shared by
// every hypothesis decoded against that window.
class EncodedWindow {
public:
    virtual ~EncodedWindow() = default;
};

// Per-call decoder state for a set of hypotheses: the self-attention caches.
// Owned by one decoding call and used from one thread at a time.
class DecoderState {
public:
    virtual ~DecoderState() = default;

    virtual int vocab_size() const = 0;
    // Hypotheses currently held (1 after start()).
    virtual int batch() const = 0;
    // Positions already consumed (equal for every hypothesis).
    virtual int length() const = 0;

    // Appends tokens[h] to hypothesis h (batch() rows, all of one length L >= 1)
    // at the next positions. Writes logits row-major into `logits`:
    // [batch() x vocab] for the last new position of each row, or, with
    // all_positions, [batch() x L x vocab].
    virtual void forward(const std::vector<std::vector<int>>& tokens,
                         std::vector<float>& logits,
                         bool all_positions = false) = 0;

    // Replaces the hypotheses by copies of the given ones (indices into the
    // current set; may repeat, and may change the count, e.g. 1 -> beam size).
    virtual void select(std::span<const int> parents) = 0;
};

struct ModelDims {
    int n_mels = 80;
    int n_audio_ctx = 1500;   // encoder positions (mel frames / 2)
    int n_text_ctx = 448;     // decoder positions
    int n_vocab = 51865;
    int d_model = 0;
    int n_encoder_layers = 0;
    int n_decoder_layers = 0;
    int n_heads = 0;
};

// A loaded model. Immutable after loading; encode() and start() may be called
// from several threads at once.
class Model {
public:
    virtual ~Model() = default;
    virtual const ModelDims& dims() const = 0;
    // `mel` must be n_mels x (2 * n_audio_ctx) frames.
    virtual std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const = 0;
    virtual std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow> window) const = 0;
};

// Options of one window's decoding, with the reference runtime's meaning.
struct DecodeOptions {
    int beam_size = 5;
    float patience = 1.0f;
    float length_penalty = 1.0f;
    float repetition_penalty = 1.0f;
    int no_repeat_ngram_size = 0;
    // 0: greedy (beam_size 1) or beam search. > 0: sampling at this
    // temperature, best_of independent samples, the best returned.
    float temperature = 0.0f;
    int best_of = 1;
    // Token ids disabled at every step (already expanded; no -1 here).
    std::vector<int> suppress_tokens;
    // Disable blank and end-of-text at the first free step.
    bool suppress_blank = true;
    int max_initial_timestamp_index = 50;
    int max_length = 448;
    std::uint64_t seed = 0;
};

struct DecodeResult {
    std::vector<int> tokens;          // generated tokens, end-of-text excluded
    float score = 0.0f;               // cumulative log-prob / length^length_penalty
    double sum_logprob = 0.0;         // cumulative log-prob, end-of-text step included
    double avg_logprob = 0.0;         // sum_logprob / (tokens.size() + 1)
    float no_speech_prob = 0.0f;
};

// Ids of the special tokens, resolved by name from the tokenizer files.
struct SpecialTokens {
    int eot = -1;             // <|endoftext|>
    int sot = -1;             // <|startoftranscript|>
    int translate = -1;
    int transcribe = -1;
    int sot_lm = -1;          // <|startoflm|>
    int sot_prev = -1;        // <|startofprev|>
    int no_speech = -1;       // <|nospeech|> (or <|nocaptions|> in older files)
    int no_timestamps = -1;   // <|notimestamps|>
    int timestamp_begin = -1; // no_timestamps + 1, <|0.00|>
    int blank = -1;           // " "
};

// Decodes one window. `prompt` is the whole start sequence
// ([<|startofprev|> history...] <|startoftranscript|> <|lang|> <|task|> [<|notimestamps|>]);
// timestamp rules apply unless it ends with <|notimestamps|>.
DecodeResult decode_window(const Model& model,
                           std::shared_ptr<const EncodedWindow> window,
                           const std::vector<int>& prompt,
                           const DecodeOptions& options,
                           const SpecialTokens& special);

}  // namespace whisper
