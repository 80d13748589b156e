// int8 matrix products for the quantised linear layers: weights are int8 per
// output row (symmetric, scale 127 / max|row|), activations are quantised per
// row on the fly, products accumulate in int32. The kernel is chosen by what
// the processor reports at run time.
#pragma once

#include <cstdint>
#include <vector>

namespace whisper {

enum class Int8Kernel { Scalar, Avx2, Avx512Vnni };
const char* int8_kernel_name(Int8Kernel k);
bool int8_kernel_supported(Int8Kernel k);
Int8Kernel best_int8_kernel();

constexpr int kInt8KAlign = 64;   // padded reduction length
constexpr int kInt8RowBlock = 4;  // activation rows and weight rows per tile

// Weights [rows x cols] quantised; rows padded to a multiple of 4 and columns
// to a multiple of 64 with zeros.
struct Int8Matrix {
    int rows = 0, cols = 0;
    int rows_padded = 0, cols_padded = 0;
    std::vector<std::int8_t> q;       // rows_padded x cols_padded
    std::vector<float> scale;         // rows_padded (1 for padding rows)
    std::vector<float> inv_scale;     // 1 / scale
    std::vector<std::int32_t> comp;   // 128 * sum of each row, for the u8 kernels
    bool empty() const { return rows == 0; }
    // w[r][c] as float (q / scale).
    float at(int r, int c) const { return q[static_cast<std::size_t>(r) * cols_padded + c] / scale[r]; }
};

Int8Matrix quantize_rows(const float* w, int rows, int cols);

// Quantised activations: rows padded to a multiple of 4, columns to the weight's
// padded width. Stored as int8 (Scalar/Avx2) or as uint8 shifted by 128 (Avx512Vnni).
struct Int8Activations {
    int rows = 0, rows_padded = 0, cols_padded = 0;
    std::vector<std::uint8_t> data;
    std::vector<float> scale;  // per row
};

void quantize_activations(Int8Kernel k, const float* x, int rows, int cols, int cols_padded,
                          Int8Activations& out, int row_begin, int row_end);
void prepare_activations(Int8Activations& out, int rows, int cols_padded);

// acc[i][j] for the 4x4 tile at activation rows i0.. and weight rows j0..,
// i0 and j0 multiples of 4; acc is 16 ints, row-major [4][4].
void int8_tile(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int i0, int j0, std::int32_t* acc);

}  // namespace whisper
