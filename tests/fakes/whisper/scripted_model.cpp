#include "tests/fakes/whisper/scripted_model.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace whisper::testing {

namespace {

struct ScriptedWindow final : EncodedWindow {};

}  // namespace

class ScriptedState final : public DecoderState {
public:
    explicit ScriptedState(const ScriptedModel& model) : model_(model), rows_(1) {}

    int vocab_size() const override { return model_.dims_.n_vocab; }
    int batch() const override { return static_cast<int>(rows_.size()); }
    int length() const override { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()); }

    void forward(const std::vector<std::vector<int>>& tokens, std::vector<float>& logits,
                 bool all_positions) override {
        if (tokens.size() != rows_.size()) throw std::logic_error("scripted forward: batch mismatch");
        const std::size_t len = tokens.empty() ? 0 : tokens[0].size();
        if (len == 0) throw std::logic_error("scripted forward: no tokens");
        for (const auto& t : tokens)
            if (t.size() != len) throw std::logic_error("scripted forward: rows of different lengths");
        if (length() + static_cast<int>(len) > model_.dims_.n_text_ctx)
            throw std::logic_error("scripted forward: past the text context");
        const int vocab = vocab_size();
        const std::size_t per_row = all_positions ? len : 1;
        logits.assign(rows_.size() * per_row * static_cast<std::size_t>(vocab), 0.0f);
        std::lock_guard<std::mutex> lock(model_.mutex_);
        model_.log_.forward_batches.push_back(batch());
        model_.log_.forward_lengths.push_back(static_cast<int>(len));
        model_.log_.forward_all_positions.push_back(all_positions);
        for (std::size_t h = 0; h < rows_.size(); ++h) {
            for (std::size_t i = 0; i < len; ++i) {
                rows_[h].push_back(tokens[h][i]);
                if (!all_positions && i + 1 < len) continue;
                model_.log_.histories.push_back(rows_[h]);
                std::vector<float> row = model_.script_(rows_[h]);
                if (static_cast<int>(row.size()) != vocab) throw std::logic_error("scripted row has the wrong size");
                const std::size_t at = (h * per_row + (all_positions ? i : 0)) * static_cast<std::size_t>(vocab);
                std::copy(row.begin(), row.end(), logits.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }

    void select(std::span<const int> parents) override {
        std::vector<std::vector<int>> next;
        next.reserve(parents.size());
        for (int p : parents) {
            if (p < 0 || p >= batch()) throw std::logic_error("scripted select: parent out of range");
            next.push_back(rows_[static_cast<std::size_t>(p)]);
        }
        rows_ = std::move(next);
        std::lock_guard<std::mutex> lock(model_.mutex_);
        model_.log_.selects.emplace_back(parents.begin(), parents.end());
    }

private:
    const ScriptedModel& model_;
    std::vector<std::vector<int>> rows_;
};

ScriptedModel::ScriptedModel(int vocab_size, LogitScript script, int n_text_ctx) : script_(std::move(script)) {
    dims_.n_vocab = vocab_size;
    dims_.n_text_ctx = n_text_ctx;
}

std::shared_ptr<const EncodedWindow> ScriptedModel::encode(const MelWindow&) const {
    std::lock_guard<std::mutex> lock(mutex_);
    ++log_.encodes;
    return std::make_shared<ScriptedWindow>();
}

std::unique_ptr<DecoderState> ScriptedModel::start(std::shared_ptr<const EncodedWindow>) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++log_.starts;
    }
    return std::make_unique<ScriptedState>(*this);
}

ScriptLog ScriptedModel::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void ScriptedModel::clear_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = ScriptLog{};
}

std::vector<float> logprob_row(int vocab_size, const std::vector<std::pair<int, float>>& probs) {
    double listed = 0.0;
    for (const auto& [tok, p] : probs) listed += p;
    const int others = vocab_size - static_cast<int>(probs.size());
    const double rest = 1.0 - listed;
    const float fill = (others > 0 && rest > 1e-12) ? static_cast<float>(std::log(rest / others))
                                                    : -1e9f;  // no mass left: far below, yet finite
    std::vector<float> row(static_cast<std::size_t>(vocab_size), fill);
    for (const auto& [tok, p] : probs) row.at(static_cast<std::size_t>(tok)) = std::log(p);
    return row;
}

LogitScript table_script(std::map<std::vector<int>, std::vector<float>> rows, std::vector<float> fallback) {
    return [rows = std::move(rows), fallback = std::move(fallback)](const std::vector<int>& history) {
        const std::vector<float>* best = &fallback;
        std::size_t best_len = 0;
        for (const auto& [key, row] : rows) {
            if (key.size() > history.size() || key.size() <= best_len) continue;
            if (std::equal(key.begin(), key.end(), history.end() - static_cast<std::ptrdiff_t>(key.size()))) {
                best = &row;
                best_len = key.size();
            }
        }
        return *best;
    };
}

}  // namespace whisper::testing
