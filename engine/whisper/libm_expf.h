// exp() of many floats with the very bits the C library's expf gives them,
// where the processor and the library allow a vector form of its algorithm
// (checked against the library on first use; otherwise the library itself).
// The search's log-probabilities are sums of these, so a faster exp must not
// move a single bit.
#pragma once

#include <cstddef>

namespace whisper {

// out[i] = std::exp(x[i] - shift) for i < n (the difference taken in float).
void exp_shifted(const float* x, float shift, float* out, std::size_t n);

// The float sum, in order from 0, of exp(x[i] - shift) over i < n, where an
// entry equal to `skip` adds exactly 0: the exponentials as exp_shifted gives
// them, the additions one after another.
float exp_shifted_sum(const float* x, float shift, float skip, std::size_t n);

// Whether exp_shifted takes the vector form here (for tests and benches).
bool exp_shifted_is_vector();

}  // namespace whisper
