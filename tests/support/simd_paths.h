// Running a test on every SIMD path this machine has: the kernels' and the
// codecs' tests go through every path (simd_paths_here()) and name the path
// in any failure.
#ifndef VELMORA_SIMD_PATHS_H
#define VELMORA_SIMD_PATHS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_features.h"

// Runs body(path) on every path this machine runs, portable first, with the
// path's name on any failure inside.
template <class Body>
void on_every_simd_path(Body body) {
    for (simd_path path : simd_paths_here()) {
        SCOPED_TRACE(std::string("on the ") + simd_path_name(path) + " path");
        body(path);
    }
}

// The vector paths this machine runs: those whose kernels are checked
// against their portable twins.
inline std::vector<simd_path> vector_paths_here() {
    std::vector<simd_path> paths;
    for (simd_path path : simd_paths_here())
        if (path != simd_path::portable) paths.push_back(path);
    return paths;
}

// A parameterized test's name for its path ("portable", "sse2", "avx2").
inline std::string simd_path_param_name(const ::testing::TestParamInfo<simd_path> &info) {
    return simd_path_name(info.param);
}

#endif
