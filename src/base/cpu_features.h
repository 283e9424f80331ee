// Which vector instruction sets the fast paths may use on this CPU. Every
// path gives the same bytes; they differ only in speed.
#ifndef VELMORA_CPU_FEATURES_H
#define VELMORA_CPU_FEATURES_H

#include <vector>

// The one guard of the x86 vector kernels: 1 where the SSE2 and AVX2 kernel
// files are built and chosen (x86-64, and 32-bit x86, which this library is
// built for with SSE2: cmake/mingw-w64-i686.cmake), else 0 and only the
// portable kernels exist. Every kernel header, kernel file and chooser tests
// this macro, and nothing else, so a platform is added to the x86 paths here
// alone.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define VELMORA_X86_SIMD 1
#else
#define VELMORA_X86_SIMD 0
#endif

enum class simd_path {
    portable,  // plain C++, any CPU
    sse2,      // every x86-64 CPU (and every x86 one this library runs on)
    avx2,      // x86 with AVX2, chosen at run time
};

// True when this CPU (and this build) can run `path`.
bool simd_path_available(simd_path path);

// The fastest available path.
simd_path best_simd_path();

// The one rule every kernel choice follows: `wanted` when this CPU can run
// it, else the fastest available path below it (AVX2 -> SSE2 -> portable).
simd_path usable_simd_path(simd_path wanted);

// "portable", "sse2" or "avx2", for test names and benchmark tables.
const char *simd_path_name(simd_path path);

// Every path this CPU (and build) runs, portable first: what the tests, the
// fuzz targets and the benchmark go through.
std::vector<simd_path> simd_paths_here();

#endif
