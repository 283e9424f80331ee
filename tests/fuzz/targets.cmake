# The fuzz targets, each built from fuzz_<name>.cpp: by the fuzz stage with
# libFuzzer (tests/fuzz/CMakeLists.txt, cmake/stage-fuzz.sh), and by the
# ordinary build as a replay program over its seeds (tests/CMakeLists.txt).
# tests/fuzz/check_docs.cmake holds this list, the stage's and
# docs/robustness.md's to one another.
set(IMGWATERMARK_FUZZ_TARGETS image_bytes params jpeg_writer png_writer jpeg_decoder png_decoder)
