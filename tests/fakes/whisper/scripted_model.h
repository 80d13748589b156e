// A scripted stand-in for the Whisper network: the logits of every position
// come from a function of the tokens fed so far, so decoding code can be
// driven through exact, hand-made distributions.
//
//   auto model = std::make_shared<ScriptedModel>(vocab, [](const std::vector<int>& history) {
//       return history.back() == 7 ? logprob_row(vocab, {{eot, 0.9f}}) : logprob_row(vocab, {{7, 0.6f}});
//   });
//   DecodeResult r = decode_window(*model, model->encode(mel), prompt, options, special);
//   model->log().forward_batches;   // batch size of every forward() call
#pragma once

#include "engine/whisper/decoder_api.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace whisper::testing {

// `history` is every token fed to this hypothesis so far, prompt included,
// ending with the token whose next-token logits are asked for.
using LogitScript = std::function<std::vector<float>(const std::vector<int>& history)>;

// What the decoding code asked of the scripted network.
struct ScriptLog {
    int encodes = 0;
    int starts = 0;
    std::vector<int> forward_batches;                // batch() of each forward call
    std::vector<int> forward_lengths;                // tokens per row of each forward call
    std::vector<bool> forward_all_positions;
    std::vector<std::vector<int>> selects;           // parents of each select call
    std::vector<std::vector<int>> histories;         // every history a row was asked for
};

class ScriptedModel final : public Model {
public:
    ScriptedModel(int vocab_size, LogitScript script, int n_text_ctx = 448);

    const ModelDims& dims() const override { return dims_; }
    std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const override;
    std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow> window) const override;

    // Shared by all states started from this model; copy it out under no
    // concurrent decoding.
    ScriptLog log() const;
    void clear_log();

    ModelDims& mutable_dims() { return dims_; }

private:
    friend class ScriptedState;
    ModelDims dims_;
    LogitScript script_;
    mutable std::mutex mutex_;
    mutable ScriptLog log_;
};

// A row of log-probabilities: the listed tokens get log(p); the rest of the
// mass is shared evenly by every other token (none if the listed ones sum to 1).
std::vector<float> logprob_row(int vocab_size, const std::vector<std::pair<int, float>>& probs);

// A script from a table: the row for the longest key that ends the history
// (keys are token suffixes), else `fallback`.
LogitScript table_script(std::map<std::vector<int>, std::vector<float>> rows, std::vector<float> fallback);

}  // namespace whisper::testing
