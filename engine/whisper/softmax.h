// Row softmax in place, vectorised for the processor at hand (the attention
// scores are the encoder's largest elementwise cost).
#pragma once

namespace whisper {

void softmax_inplace(float* row, int n);
// The same, returning log(sum(exp(row))) of the input: softmaxes of a row's
// parts can then be merged.
float softmax_inplace_lse(float* row, int n);
// The portable version, for tests of the vector ones.
void softmax_inplace_scalar(float* row, int n);

}  // namespace whisper
