#!/bin/sh
# Fuzz stage: builds the libFuzzer targets with clang-14 and
# -fsanitize=fuzzer,address,undefined into build-fuzz, writes the seed corpus,
# then runs each target for a bounded number of inputs. Any crash, leak, sanitizer report,
# timeout or out-of-memory fails the stage; the reproducer is left in
# build-fuzz/artifacts/. The seeds are tests/fuzz/write_seeds.sh's, which the
# ordinary build also replays.
#   usage: cmake/stage-fuzz.sh [runs per target]   (default 2500)
# The runs are counted and the seed is fixed, so a given build explores the
# same inputs every time and CI does not fail by chance; a longer, freely
# seeded session is FUZZ_SEED=0 FUZZ_SECONDS=600 cmake/stage-fuzz.sh -1
# (FUZZ_TARGETS="jpeg_decoder png_decoder" runs only those). Inputs may be up
# to 64 KB for the decoder targets (a thousand scans, a long IDAT), 8 KB for
# the others.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-2500}
seed=${FUZZ_SEED:-1}
seconds=${FUZZ_SECONDS:-300}
out=build-fuzz
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fsanitize-recover=shift-base,nonnull-attribute -fno-omit-frame-pointer"

cmake -S tests/fuzz -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
# Only the targets: the shared module cannot link against clang's sanitizer
# runtimes with --no-undefined, and the fuzzers do not need it.
cmake --build "$out" -j"${JOBS:-2}" --target fuzz_image_bytes fuzz_params fuzz_jpeg_writer fuzz_png_writer fuzz_jpeg_decoder fuzz_png_decoder make_fuzz_seeds

# Allocations above 256 MB fail as on a small machine: that sends the fuzzer
# down the out-of-memory paths, and keeps a few-byte file that legitimately
# declares hundreds of megapixels (a GIF with a tiny frame on a huge screen)
# from taking tens of seconds. The cap is high enough that a file declaring
# far more picture than it holds (which the loader refuses up front) would
# get to decode and show up as a timeout.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=256"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/cmake/ubsan.supp"
mkdir -p "$out/artifacts"
suite="$root/../shared/corpus/pngsuite/png"
sh tests/fuzz/write_seeds.sh "$out/make_fuzz_seeds" "$out/seeds" "$suite"

status=0
for target in image_bytes params jpeg_writer png_writer jpeg_decoder png_decoder; do
  case " ${FUZZ_TARGETS:-$target} " in *" $target "*) ;; *) continue ;; esac
  max_len=8192
  case "$target" in image_bytes | jpeg_decoder | png_decoder) max_len=65536 ;; esac
  echo "== fuzz_$target: $runs runs, seed $seed (at most ${seconds}s)"
  # The first corpus directory collects what the run finds; the seeds are
  # only read.
  mkdir -p "$out/corpus/$target"
  if ! "$out/fuzz_$target" -runs="$runs" -seed="$seed" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
        "$out/corpus/$target" "$out/seeds/$target" 2>"$out/fuzz_$target.log"; then
    status=1
    echo "fuzz_$target FAILED; see $out/fuzz_$target.log and $out/artifacts/"
    grep -E 'ERROR|SUMMARY|Base64|Test unit' "$out/fuzz_$target.log" | head -8
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)|stat::|SUMMARY|ERROR' "$out/fuzz_$target.log" | tail -12
done
exit $status
