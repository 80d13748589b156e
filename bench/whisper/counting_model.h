// A pass-through Model for benchmarks: every call goes to the real network;
// the wrapper counts the token evaluations the decoding actually asked for
// (one per token fed, prompts included) and the time spent in the network's
// forward() and select(), so the search's own share of a step can be told
// apart.
#pragma once

#include "engine/whisper/decoder_api.h"
#include "engine/whisper/shared_threads.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace omb_bench {

class CountingModel final : public whisper::Model, public whisper::SharedThreads {
public:
    explicit CountingModel(const whisper::Model& inner) : inner_(inner) {}

    const whisper::ModelDims& dims() const override { return inner_.dims(); }
    std::shared_ptr<const whisper::EncodedWindow> encode(const whisper::MelWindow& mel) const override {
        return inner_.encode(mel);
    }
    std::unique_ptr<whisper::DecoderState> start(std::shared_ptr<const whisper::EncodedWindow> window) const override {
        return std::make_unique<State>(*this, inner_.start(std::move(window)));
    }
    // The search's per-row work stays on the network's threads, as it is
    // without the wrapper.
    void run_on_threads(int n, const std::function<void(int)>& fn) const override {
        whisper::run_parallel(whisper::threads_of(inner_), n, fn);
    }

    // Since the last reset().
    long evaluations() const { return evaluations_.load(); }
    long forward_calls() const { return calls_.load(); }
    double network_seconds() const { return static_cast<double>(network_ns_.load()) * 1e-9; }
    void reset() {
        evaluations_ = 0;
        calls_ = 0;
        network_ns_ = 0;
    }

private:
    class State final : public whisper::DecoderState {
    public:
        State(const CountingModel& m, std::unique_ptr<whisper::DecoderState> inner) : m_(m), inner_(std::move(inner)) {}
        int vocab_size() const override { return inner_->vocab_size(); }
        int batch() const override { return inner_->batch(); }
        int length() const override { return inner_->length(); }
        void forward(const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                     bool all_positions) override {
            const auto t0 = std::chrono::steady_clock::now();
            inner_->forward(tokens, logits, all_positions);
            m_.add_time(t0);
            long n = 0;
            for (const auto& row : tokens) n += static_cast<long>(row.size());
            m_.evaluations_.fetch_add(n);
            m_.calls_.fetch_add(1);
        }
        void select(std::span<const int> parents) override {
            const auto t0 = std::chrono::steady_clock::now();
            inner_->select(parents);
            m_.add_time(t0);
        }

    private:
        const CountingModel& m_;
        std::unique_ptr<whisper::DecoderState> inner_;
    };

    void add_time(std::chrono::steady_clock::time_point t0) const {
        network_ns_.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }

    const whisper::Model& inner_;
    mutable std::atomic<long> evaluations_{0}, calls_{0};
    mutable std::atomic<long long> network_ns_{0};
};

}  // namespace omb_bench
