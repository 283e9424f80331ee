#!/usr/bin/env bash
# Times whole command-line calls on the hand-built hostile files (each must be
# refused at once, or cost about what an ordinary file of its declared size
# costs) beside ordinary files of the same declared sizes, and prints a table
# of medians, outcomes, peak memory and ratios.
#   bench/work_bound.sh [runs]      (default 5; the files take turns in each round)
# Needs cjpeg (Debian's libjpeg-turbo-progs) for the ordinary JPEG files.
# Scratch files go to build/work_bound/. Speed is measured here, never in the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake -S . -B build >/dev/null
cmake --build build -j2 --target imgwatermark write_crafted_files make_sample >/dev/null
python3 bench/work_bound.py build build/work_bound "$runs"
