#include "engine/whisper/search.h"
#include "engine/whisper/simd.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace whisper::detail {

namespace {

// Feeds one token per hypothesis and turns each returned row into processed
// log-probabilities; then_row (when given) runs next on each finished row, in
// the same task.
void next_logprobs(SearchSetup& s, const std::vector<int>& inputs, const std::vector<const std::vector<int>*>& seqs,
                   std::vector<float>& lp, bool first_step,
                   const std::function<void(int, std::span<float>)>& then_row = nullptr) {
    std::vector<std::vector<int>> tokens(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) tokens[i] = {inputs[i]};
    s.state->forward(tokens, lp);
    const std::size_t vocab = static_cast<std::size_t>(s.state->vocab_size());
    if (lp.size() != inputs.size() * vocab) throw std::logic_error("decoder returned logits of the wrong size");
    if (first_step && s.on_first_logits) s.on_first_logits(std::span<const float>(lp.data(), vocab));
    run_parallel(s.threads, static_cast<int>(inputs.size()), [&](int r) {
        std::span<float> row(lp.data() + static_cast<std::size_t>(r) * vocab, vocab);
        s.rules.apply(row, *seqs[static_cast<std::size_t>(r)]);
        log_softmax(row);
        if (then_row) then_row(r, row);
    });
}

float normalised(float logprob, std::size_t length, float penalty) {
    if (penalty == 0.0f) return logprob;
    // An empty hypothesis counts as length 1 rather than dividing by zero.
    const double len = static_cast<double>(std::max<std::size_t>(length, 1));
    return static_cast<float>(logprob / std::pow(len, static_cast<double>(penalty)));
}

void finalise(std::vector<Hypothesis>& hyps, float penalty) {
    for (auto& h : hyps) h.score = normalised(h.logprob, h.tokens.size(), penalty);
    std::stable_sort(hyps.begin(), hyps.end(), [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
}

// Better: higher score, then lower index.
bool better(const Candidate& a, const Candidate& b) {
    return a.score > b.score || (a.score == b.score && a.flat < b.flat);
}

// Whether any of the 64 values at x, plus `carried`, is above `worst` (a NaN
// never is, as in the scalar comparison).
__attribute__((target("avx512f"))) bool any_above(const float* x, float carried, float worst) {
    const __m512 c = _mm512_set1_ps(carried), w = _mm512_set1_ps(worst);
    __mmask16 m = _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_loadu_ps(x), c), w, _CMP_GT_OQ);
    m |= _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_loadu_ps(x + 16), c), w, _CMP_GT_OQ);
    m |= _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_loadu_ps(x + 32), c), w, _CMP_GT_OQ);
    m |= _mm512_cmp_ps_mask(_mm512_add_ps(_mm512_loadu_ps(x + 48), c), w, _CMP_GT_OQ);
    return m != 0;
}

}  // namespace

// The `k` best entries of `scores` plus `carried` (entry i numbered
// first + i), best first. Once `k` are held, a block of entries is looked at
// one by one only when one of them beats the worst held, which is rare after
// the first few blocks; the result is that of the plain one-by-one scan.
void top_k(std::span<const float> scores, float carried, std::size_t first, std::size_t k,
           std::vector<Candidate>& heap) {
    k = std::min(k, scores.size());
    heap.clear();  // worst on top
    heap.reserve(k + 1);
    auto worse_on_top = [](const Candidate& a, const Candidate& b) { return better(a, b); };
    auto offer = [&](std::size_t i) {
        const float v = scores[i] + carried;
        if (heap.size() < k) {
            heap.push_back({v, first + i});
            std::push_heap(heap.begin(), heap.end(), worse_on_top);
        } else if (v > heap.front().score) {
            std::pop_heap(heap.begin(), heap.end(), worse_on_top);
            heap.back() = {v, first + i};
            std::push_heap(heap.begin(), heap.end(), worse_on_top);
        }
    };
    constexpr std::size_t kBlock = 16;
    const std::size_t n = scores.size();
    // A block is offered entry by entry only if one of them beats the worst held.
    auto block = [&](std::size_t b) {
        const float worst = heap.front().score;
        bool any = false;
        for (std::size_t j = 0; j < kBlock; ++j) any |= scores[b + j] + carried > worst;
        if (!any) return;
        for (std::size_t j = 0; j < kBlock; ++j) offer(b + j);
    };
    std::size_t i = 0;
    for (; i < n && heap.size() < k; ++i) offer(i);
    if (cpu_has_avx512f()) {
        // Four blocks a test: the filter is the scalar test's own float
        // additions and comparisons, sixteen at a time.
        for (; i + 4 * kBlock <= n; i += 4 * kBlock) {
            if (!any_above(scores.data() + i, carried, heap.front().score)) continue;
            for (std::size_t b = i; b < i + 4 * kBlock; b += kBlock) block(b);
        }
    }
    for (; i + kBlock <= n; i += kBlock) block(i);
    for (; i < n; ++i) offer(i);
    std::sort(heap.begin(), heap.end(), better);
}

std::vector<Hypothesis> beam_search(SearchSetup& s, int beam_size, float patience) {
    struct Beam {
        std::vector<int> tokens;
        float logprob = 0.0f;
    };
    const std::size_t B = static_cast<std::size_t>(beam_size);
    const std::size_t wanted = static_cast<std::size_t>(std::max(1L, std::lround(beam_size * patience)));
    const std::size_t prefix_len = s.prefix.size();
    std::vector<Beam> alive(1);
    std::vector<int> inputs{s.start_token};
    std::vector<Hypothesis> finished;
    std::vector<float> lp;
    std::vector<std::vector<Candidate>> row_best;
    std::vector<Candidate> cands;
    bool top_finished = false;

    for (int step = 0; step < s.max_steps; ++step) {
        std::vector<const std::vector<int>*> seqs;
        for (const auto& b : alive) seqs.push_back(&b.tokens);
        const std::size_t vocab = static_cast<std::size_t>(s.state->vocab_size());
        const bool forced_step = static_cast<std::size_t>(step) < prefix_len;
        // Each beam's score carried into its row, then the row's 2B best: the
        // 2B best of all rows are among them.
        row_best.resize(alive.size());
        std::function<void(int, std::span<float>)> carry;
        if (!forced_step)
            carry = [&](int h, std::span<float> row) {
                const float carried = alive[static_cast<std::size_t>(h)].logprob;
                top_k(row, carried, static_cast<std::size_t>(h) * vocab, 2 * B, row_best[static_cast<std::size_t>(h)]);
            };
        next_logprobs(s, inputs, seqs, lp, step == 0, carry);
        const bool last = step + 1 == s.max_steps;

        if (forced_step) {
            const int forced = s.prefix[static_cast<std::size_t>(step)];
            for (std::size_t h = 0; h < alive.size(); ++h) {
                alive[h].logprob += lp[h * vocab + static_cast<std::size_t>(forced)];
                alive[h].tokens.push_back(forced);
                inputs[h] = forced;
                if (last) finished.push_back({alive[h].tokens, alive[h].logprob, 0.0f});
            }
            continue;
        }

        cands.clear();
        for (const auto& best : row_best) cands.insert(cands.end(), best.begin(), best.end());
        std::sort(cands.begin(), cands.end(), better);
        if (cands.size() > 2 * B) cands.resize(2 * B);

        std::vector<Beam> next;
        std::vector<int> parents;
        std::size_t secondary = B;
        auto keep = [&](const Candidate& c) {
            const std::size_t parent = c.flat / vocab;
            Beam b{alive[parent].tokens, c.score};
            b.tokens.push_back(static_cast<int>(c.flat % vocab));
            next.push_back(std::move(b));
            parents.push_back(static_cast<int>(parent));
        };
        for (std::size_t k = 0; k < std::min(B, cands.size()); ++k) {
            const Candidate& c = cands[k];
            const int token = static_cast<int>(c.flat % vocab);
            if (token != s.eot && !last) {
                keep(c);
                continue;
            }
            Hypothesis h{alive[c.flat / vocab].tokens, c.score, 0.0f};
            if (token != s.eot) h.tokens.push_back(token);
            finished.push_back(std::move(h));
            if (k == 0) top_finished = true;
            if (last) continue;
            // The finished beam's place goes to the next unused candidate that goes on.
            while (secondary < cands.size() && static_cast<int>(cands[secondary].flat % vocab) == s.eot) ++secondary;
            if (secondary < cands.size()) keep(cands[secondary++]);
        }
        if (last || next.empty()) break;
        const bool done = s.length_penalty == 0.0f ? top_finished : finished.size() >= wanted;
        if (done) break;

        s.state->select(parents);
        alive = std::move(next);
        for (std::size_t h = 0; h < alive.size(); ++h) {
            if (h < inputs.size())
                inputs[h] = alive[h].tokens.back();
            else
                inputs.push_back(alive[h].tokens.back());
        }
        inputs.resize(alive.size());
    }
    finalise(finished, s.length_penalty);
    return finished;
}

std::vector<Hypothesis> sample_search(SearchSetup& s, float temperature, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const std::size_t prefix_len = s.prefix.size();
    if (count > 1) {
        const std::vector<int> copies(static_cast<std::size_t>(count), 0);
        s.state->select(copies);
    }
    std::vector<Hypothesis> rows(static_cast<std::size_t>(count));
    std::vector<int> inputs(static_cast<std::size_t>(count), s.start_token);
    std::vector<Hypothesis> finished;
    std::vector<float> lp;
    std::vector<double> weights;

    for (int step = 0; step < s.max_steps && !rows.empty(); ++step) {
        std::vector<const std::vector<int>*> seqs;
        for (const auto& r : rows) seqs.push_back(&r.tokens);
        next_logprobs(s, inputs, seqs, lp, step == 0);
        const std::size_t vocab = static_cast<std::size_t>(s.state->vocab_size());
        const bool last = step + 1 == s.max_steps;

        std::vector<int> survivors;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const float* row = lp.data() + r * vocab;
            int token;
            if (static_cast<std::size_t>(step) < prefix_len) {
                token = s.prefix[static_cast<std::size_t>(step)];
            } else if (temperature <= 0.0f) {
                token = static_cast<int>(std::max_element(row, row + vocab) - row);
            } else {
                const float top = *std::max_element(row, row + vocab);
                weights.resize(vocab);
                double total = 0.0;
                for (std::size_t v = 0; v < vocab; ++v) {
                    // A disabled token weighs exactly 0 (its exp() would underflow the slow way).
                    weights[v] = row[v] == kDisabledLogit && top != kDisabledLogit
                                     ? 0.0
                                     : std::exp((static_cast<double>(row[v]) - top) / temperature);
                    total += weights[v];
                }
                double u = uniform(rng) * total;
                token = -1;
                int last_possible = static_cast<int>(std::max_element(row, row + vocab) - row);
                for (std::size_t v = 0; v < vocab; ++v) {
                    if (weights[v] <= 0.0) continue;
                    last_possible = static_cast<int>(v);
                    if (u < weights[v]) {
                        token = static_cast<int>(v);
                        break;
                    }
                    u -= weights[v];
                }
                if (token < 0) token = last_possible;  // rounding ran past the end
            }
            // The score keeps the untempered log-probability.
            rows[r].logprob += row[token];
            const bool ends = token == s.eot && static_cast<std::size_t>(step) >= prefix_len;
            if (!ends) rows[r].tokens.push_back(token);
            if (ends || last) {
                finished.push_back(rows[r]);
            } else {
                survivors.push_back(static_cast<int>(r));
                inputs[r] = token;
            }
        }
        if (survivors.empty() || last) break;
        if (survivors.size() != rows.size()) {
            s.state->select(survivors);
            std::vector<Hypothesis> kept;
            std::vector<int> kept_inputs;
            for (int r : survivors) {
                kept.push_back(std::move(rows[static_cast<std::size_t>(r)]));
                kept_inputs.push_back(inputs[static_cast<std::size_t>(r)]);
            }
            rows = std::move(kept);
            inputs = std::move(kept_inputs);
        }
    }
    finalise(finished, s.length_penalty);
    return finished;
}

}  // namespace whisper::detail
