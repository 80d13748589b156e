#include "bench/transcribe/confident_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace bench {

int audio_frames(const whisper::MelWindow& mel) {
    for (int c = mel.n_frames - 1; c >= 0; --c)
        for (int m = 0; m < mel.n_mels; ++m)
            if (mel.data[static_cast<std::size_t>(m) * mel.n_frames + c] != 0.0f) return c + 1;
    return 0;
}

struct ConfidentModel::Window final : whisper::EncodedWindow {
    std::shared_ptr<const whisper::EncodedWindow> inner;
    int frames = 0;  // mel columns of audio (10 ms each)
};

class ConfidentModel::State final : public whisper::DecoderState {
public:
    State(const ConfidentModel& model, std::unique_ptr<whisper::DecoderState> inner, int frames)
        : m_(model), inner_(std::move(inner)), frames_(frames), rows_(1) {
        const double t = m_.settings_.tokens_per_second;
        budget_ = t > 0.0 ? std::max(1L, std::lround(t * frames / 100.0)) : -1;
    }

    int vocab_size() const override { return inner_->vocab_size(); }
    int batch() const override { return inner_->batch(); }
    int length() const override { return inner_->length(); }

    void forward(const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                 bool all_positions) override {
        const auto t0 = std::chrono::steady_clock::now();
        inner_->forward(tokens, logits, all_positions);
        add_decoder_time(t0);
        const std::size_t vocab = static_cast<std::size_t>(inner_->vocab_size());
        const std::size_t per_row = all_positions && !tokens.empty() ? tokens.front().size() : 1;
        // Scaled on the network's threads: the bench's own work must not add a
        // serial pass over every logit to each step.
        const std::size_t row_floats = per_row * vocab;
        const std::size_t rows = row_floats > 0 ? std::min(tokens.size(), logits.size() / row_floats) : 0;
        m_.run_on_threads(static_cast<int>(rows), [&](int h) {
            float* row = logits.data() + static_cast<std::size_t>(h) * row_floats;
            for (std::size_t i = 0; i < row_floats; ++i) row[i] *= m_.settings_.sharpen;
        });
        for (std::size_t h = 0; h < tokens.size() && h < rows_.size(); ++h) {
            for (int t : tokens[h]) rows_[h].feed(t, m_.special_);
            float* row = logits.data() + (h * per_row + per_row - 1) * vocab;
            if (int target = close_target(rows_[h]); target >= 0 && static_cast<std::size_t>(target) < vocab) {
                row[target] = *std::max_element(row, row + vocab) + 100.0f;
                if (target == m_.special_.eot) m_.closed_.fetch_add(1);
            }
        }
    }

    void select(std::span<const int> parents) override {
        const auto t0 = std::chrono::steady_clock::now();
        inner_->select(parents);
        add_decoder_time(t0);
        std::vector<Row> next;
        next.reserve(parents.size());
        for (int p : parents) next.push_back(rows_.at(static_cast<std::size_t>(p)));
        rows_ = std::move(next);
    }

private:
    void add_decoder_time(std::chrono::steady_clock::time_point t0) const {
        m_.decoder_ns_.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }

    // What one hypothesis has generated, as far as the bound needs it.
    struct Row {
        int phase = 0;  // 0: before <|startoftranscript|>, 1: before the task token, 2: generating
        bool timestamps = true;
        int text = 0;
        int last = -1;
        int latest_timestamp = -1;

        void feed(int t, const whisper::SpecialTokens& sp) {
            if (phase == 0) {
                if (t == sp.sot) phase = 1;
                return;
            }
            if (phase == 1) {
                if (t == sp.transcribe || t == sp.translate) phase = 2;
                return;
            }
            if (t == sp.no_timestamps && last < 0) {
                timestamps = false;
                return;
            }
            if (t < sp.eot) ++text;
            if (t >= sp.timestamp_begin) latest_timestamp = std::max(latest_timestamp, t);
            last = t;
        }
    };

    // The token the next step must take to close the window, or -1.
    int close_target(const Row& r) const {
        const whisper::SpecialTokens& sp = m_.special_;
        if (budget_ < 0 || r.phase != 2 || r.text < budget_) return -1;
        if (!r.timestamps || r.last >= sp.timestamp_begin) return sp.eot;
        // A closing timestamp at the end of the window's audio, above every
        // earlier one (the timestamp rules refuse anything lower).
        const int end = sp.timestamp_begin + std::min(1500, frames_ / 2);
        return std::min(std::max(end, r.latest_timestamp + 1), sp.timestamp_begin + 1500);
    }

    const ConfidentModel& m_;
    std::unique_ptr<whisper::DecoderState> inner_;
    int frames_;
    long budget_;
    std::vector<Row> rows_;
};

ConfidentModel::ConfidentModel(std::shared_ptr<const whisper::Model> network, const whisper::SpecialTokens& special,
                               ConfidenceSettings settings)
    : network_(std::move(network)), special_(special), settings_(settings) {}

std::shared_ptr<const whisper::EncodedWindow> ConfidentModel::encode(const whisper::MelWindow& mel) const {
    auto w = std::make_shared<Window>();
    const auto t0 = std::chrono::steady_clock::now();
    w->inner = network_->encode(mel);
    encode_ns_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    w->frames = audio_frames(mel);
    windows_.fetch_add(1);
    return w;
}

std::unique_ptr<whisper::DecoderState> ConfidentModel::start(std::shared_ptr<const whisper::EncodedWindow> window) const {
    auto w = std::dynamic_pointer_cast<const Window>(window);
    if (!w) throw std::logic_error("ConfidentModel: a window encoded by another model");
    decodes_.fetch_add(1);
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<whisper::DecoderState> inner = network_->start(w->inner);
    decoder_ns_.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    return std::make_unique<State>(*this, std::move(inner), w->frames);
}

}  // namespace bench
