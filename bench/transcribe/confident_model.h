// A benchmark-only wrapper around a random-weight network that makes it
// behave, in what the decoding loop sees, like a real model on clear speech,
// while every call still runs the real network.
//
// Random weights give flat logits: every window's average log-probability
// fails the fall-back threshold (so each window would be decoded again at
// five more temperatures) and nothing ever ends a window before the length
// limit. The wrapper
//  - scales every logit row the network returns by `sharpen` (same ranking,
//    so the search expands what the network ranked; the top token now carries
//    most of the probability, as a real model's does, and the fall-back
//    thresholds pass);
//  - optionally bounds the text: once a hypothesis has produced as many text
//    tokens as `tokens_per_second` times the seconds of audio in its window,
//    the next step is won by a closing timestamp at the end of the window's
//    audio, and the step after it by end-of-text.
#pragma once

#include "engine/whisper/decoder_api.h"
#include "engine/whisper/shared_threads.h"

#include <atomic>
#include <memory>

namespace bench {

struct ConfidenceSettings {
    float sharpen = 30.0f;
    // Text tokens per second of window audio; 0: no bound (to the length limit).
    double tokens_per_second = 0.0;
};

class ConfidentModel final : public whisper::Model, public whisper::SharedThreads {
public:
    ConfidentModel(std::shared_ptr<const whisper::Model> network, const whisper::SpecialTokens& special,
                   ConfidenceSettings settings);

    const whisper::ModelDims& dims() const override { return network_->dims(); }
    std::shared_ptr<const whisper::EncodedWindow> encode(const whisper::MelWindow& mel) const override;
    std::unique_ptr<whisper::DecoderState> start(std::shared_ptr<const whisper::EncodedWindow> window) const override;
    // The work around the network stays on the network's threads, as it is
    // without the wrapper.
    void run_on_threads(int n, const std::function<void(int)>& fn) const override {
        whisper::run_parallel(whisper::threads_of(*network_), n, fn);
    }

    // Counters over every call so far.
    long windows() const { return windows_.load(); }
    long decodes() const { return decodes_.load(); }
    long closed_by_bound() const { return closed_.load(); }
    double encode_seconds() const { return static_cast<double>(encode_ns_.load()) * 1e-9; }
    // Time inside the network's decoder calls (start, forward and select, the
    // wrapper's own scaling left out); with encode_seconds, what the rest of
    // the recogniser's time is measured against.
    double decoder_seconds() const { return static_cast<double>(decoder_ns_.load()) * 1e-9; }

    struct Window;
    class State;

private:
    std::shared_ptr<const whisper::Model> network_;
    whisper::SpecialTokens special_;
    ConfidenceSettings settings_;
    mutable std::atomic<long> windows_{0}, decodes_{0}, closed_{0};
    mutable std::atomic<long long> encode_ns_{0}, decoder_ns_{0};
};

// Columns of a padded mel window that hold audio (the padding is all 0.0).
int audio_frames(const whisper::MelWindow& mel);

}  // namespace bench
