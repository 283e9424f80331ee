/*
 * Decides at run time which vector kernels this CPU and build may use. simd_path_available answers
 * for one path. best_simd_path caches the fastest path once in a function-local static.
 * usable_simd_path steps a requested path down AVX2, SSE2, portable until one can run.
 */
#include "cpu_features.h"

bool simd_path_available(simd_path path) {
    switch (path) {
    case simd_path::portable:
        return true;
#if VELMORA_X86_SIMD
    case simd_path::sse2:
        return true;
    case simd_path::avx2:
        // Also checks that the operating system saves the AVX registers.
        return __builtin_cpu_supports("avx2") != 0;
#endif
    // Without the x86 kernels, sse2 and avx2 land here and count as unavailable.
    default:
        return false;
    }
}

simd_path best_simd_path() {
    // A function-local static is initialised once, thread-safely, so the CPU is probed a single
    // time per process.
    static const simd_path best = simd_path_available(simd_path::avx2)   ? simd_path::avx2
                                  : simd_path_available(simd_path::sse2) ? simd_path::sse2
                                                                         : simd_path::portable;
    return best;
}

simd_path usable_simd_path(simd_path wanted) {
    // Two steps suffice: avx2 wanted on a build without x86 kernels becomes sse2, then portable.
    if (wanted == simd_path::avx2 && !simd_path_available(simd_path::avx2)) wanted = simd_path::sse2;
    if (wanted == simd_path::sse2 && !simd_path_available(simd_path::sse2)) wanted = simd_path::portable;
    return wanted;
}

const char *simd_path_name(simd_path path) {
    switch (path) {
    case simd_path::portable:
        return "portable";
    case simd_path::sse2:
        return "sse2";
    case simd_path::avx2:
        return "avx2";
    }
    return "?";
}

std::vector<simd_path> simd_paths_here() {
    std::vector<simd_path> paths;
    for (simd_path path : {simd_path::portable, simd_path::sse2, simd_path::avx2})
        if (simd_path_available(path)) paths.push_back(path);
    return paths;
}
