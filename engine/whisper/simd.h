// The x86 vector intrinsics, for the files whose kernels are chosen at run
// time by what the processor reports.
#pragma once

#include <immintrin.h>

// Whether the processor runs AVX-512 Foundation instructions (asked once).
inline bool cpu_has_avx512f() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return yes;
}

// GCC 12 warns about uninitialised values inside its own AVX-512 reduction
// helpers (_mm512_reduce_*); the warnings say nothing about our code there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
