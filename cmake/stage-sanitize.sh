#!/bin/sh
# Sanitizer stage: the whole test suite under AddressSanitizer, LeakSanitizer
# and UndefinedBehaviorSanitizer (build-asan), then the threaded tests under
# ThreadSanitizer (build-tsan). Any report fails the stage.
#   usage: cmake/stage-sanitize.sh [asan|tsan|all]   (default all)
set -eu
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${JOBS:-2}

if [ "$what" = all ] || [ "$what" = asan ]; then
  # shift-base and nonnull-attribute stay recoverable only so that
  # cmake/ubsan.supp can silence the two known reports inside stb (the JPEG
  # writer's shifts, the PNG reader's empty copy); unsuppressed ones still halt.
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-recover=shift-base,nonnull-attribute -fno-omit-frame-pointer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-asan -j"$jobs"
  # allocator_may_return_null: some cases ask for impossible blocks and expect
  # a clean failure instead of an abort.
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/cmake/ubsan.supp" \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 300
fi

if [ "$what" = all ] || [ "$what" = tsan ]; then
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
  cmake --build build-tsan -j"$jobs" --target thread_test
  # The only suppressed race is the process-wide error text, shared by design.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/cmake/tsan.supp" \
    ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 300 -R '^threads\.'
fi
