// int8 matrix products for the quantised linear layers: weights are int8 per
// output row (symmetric, scale 127 / max|row|), activations are quantised per
// row on the fly, products accumulate in int32. The kernel is chosen by what
// the processor reports at run time; all kernels give the same bits.
#pragma once

#include "large_buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace whisper {

enum class Int8Kernel { Scalar, Avx2, Avx512Vnni };
const char* int8_kernel_name(Int8Kernel k);
bool int8_kernel_supported(Int8Kernel k);
Int8Kernel best_int8_kernel();

constexpr int kInt8KGroup = 4;     // reduction values per 32-bit lane
constexpr int kInt8ColBlock = 16;  // weight rows (output columns) per packed block

// Weights [rows x cols] quantised and packed once at load for the kernels:
// blocks of 16 rows; inside a block, for each group of 4 columns, the 4 values
// of row 0, then of row 1, ... (64 bytes). One 32-bit broadcast of 4
// activations against one 64-byte load then gives 16 output sums, with no
// horizontal additions. Rows are padded to a multiple of 16 and columns to a
// multiple of 4 with zeros.
struct Int8Matrix {
    int rows = 0, cols = 0;
    int rows_padded = 0, cols_padded = 0;
    std::vector<std::int8_t> q;       // packed, rows_padded x cols_padded values
    std::vector<float> scale;         // rows_padded (1 for padding rows)
    std::vector<float> inv_scale;     // 1 / scale
    std::vector<std::int32_t> comp;   // 128 * sum of each row, for the u8 kernels
    bool empty() const { return rows == 0; }
    std::size_t index(int r, int c) const {
        return static_cast<std::size_t>(r / kInt8ColBlock) * cols_padded * kInt8ColBlock +
               static_cast<std::size_t>(c / kInt8KGroup) * (kInt8ColBlock * kInt8KGroup) +
               (r % kInt8ColBlock) * kInt8KGroup + c % kInt8KGroup;
    }
    std::int8_t value(int r, int c) const { return q[index(r, c)]; }
    // w[r][c] as float (q / scale).
    float at(int r, int c) const { return value(r, c) / scale[r]; }
};

Int8Matrix quantize_rows(const float* w, int rows, int cols);

// Quantised activations, row-major [rows x cols_padded]. Stored as int8
// (Scalar/Avx2) or as uint8 shifted by 128 (Avx512Vnni).
struct Int8Activations {
    int rows = 0, cols_padded = 0;
    LargeBuffer<std::uint8_t> data;  // uncleared: every row is quantised before it is read
    std::vector<float> scale;  // per row
};

void prepare_activations(Int8Activations& out, int rows, int cols_padded);
void quantize_activations(Int8Kernel k, const float* x, int rows, int cols, int cols_padded,
                          Int8Activations& out, int row_begin, int row_end);
// Row r of `out` from the float row x[0 .. cols), padding included.
void quantize_activation_row(Int8Kernel k, const float* x, int cols, Int8Activations& out, int r);

// Exact integer sums x . w for activation rows [m0, m1) and weight rows
// [16 * b0, 16 * b1): out[(i - m0) * ldo + (j - 16 * b0)], padding rows included.
void int8_sums(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int m0, int m1, int b0, int b1,
               std::int32_t* out, int ldo);

// Where a product goes: y[(i - row0) * ldy + j] (+)= sum * (1 / scale_a[i]) * (1 / scale_w[j]) + bias[j],
// for j < n only. bias may be null. `finish`, when set, is applied in place to
// every piece of an output row right after the kernel stores it, while it is
// still in the core's cache (an activation such as GELU). row0 lets y be a
// buffer for a few rows only.
struct Int8Output {
    float* y = nullptr;
    int ldy = 0;
    int n = 0;
    const float* bias = nullptr;
    bool accumulate = false;
    void (*finish)(float* y, std::size_t n) = nullptr;
    int row0 = 0;
};

// The same sums for rows [m0, m1) and blocks [b0, b1), scaled into `out`.
void int8_gemm(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int m0, int m1, int b0, int b1,
               const Int8Output& out);

}  // namespace whisper
