#!/usr/bin/env bash
# The packaging stage: ./pack.sh writes the wheels and the SDK archives (Linux
# x86-64 and ARM64, Windows x64 and x86, from the shipped builds of
# cmake/release-builds.sh) into build/python-check/dist (the NuGet package is
# the dotnet stage's), then
#   - the four wheels are read back (file lists, copied files, tags, metadata,
#     the module's machine type) and the Linux x86-64 wheel is installed into
#     a fresh venv, where the binding's unittest suite runs against it,
#     comparing its outputs with the tested build's host
#     (tests/python/test_wheels.py);
#   - the folder's file list and SHA256SUMS are checked (tests/python/test_dist.py);
#   - the SDK archives: stripped modules and hosts with their .debug files,
#     built for their machine, the Linux x86-64 tarball unpacked into a fresh
#     folder and used by the example consumer, every archive's host (under
#     Wine or qemu-user) writing the tested build's bytes
#     (tests/python/test_archives.py);
#   - the package's type hints pass mypy --strict;
#   - velmora_imgwatermark.dask_batch runs on a local Dask cluster of two
#     worker processes, in a venv that has the wheel and Debian's Dask
#     (tests/python/test_dask_batch.py);
#   - the readmes' Python, C and command-line examples run as they are
#     written, the C one against the unpacked Linux tarball
#     (tests/python/test_readme_examples.py).
#   cmake/stage-python.sh
# Every step runs even when an earlier one failed; the last line says
# whether the stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
work=$PWD/build/python-check
bash cmake/install-deps.sh demo windows windows-x86 linux-arm64 python || exit 1

status=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "stage-python: step failed: $*" >&2; status=1; }
}

rm -rf "$work"
mkdir -p "$work"
step "packing into $work/dist" env PACK_SKIP_NUGET=1 PACK_DIST="$work/dist" bash pack.sh
tested_build() {
  cmake -S . -B build >/dev/null && cmake --build build -j2 --target imgwatermark make_sample pixel_check
}
step "building the tested host, the sample maker and the pixel check (build/)" tested_build
source cmake/release-builds.sh
release_dirs=()
for platform in "${release_platforms[@]}"; do release_dirs+=("$PWD/$(release_dir "$platform")"); done
export IMGWATERMARK_BUILD=$PWD/build IMGWATERMARK_RELEASE_BUILDS="${release_dirs[*]}" IMGWATERMARK_DIST=$work/dist
export IMGWATERMARK_CLI=$PWD/build/tools/imgwatermark IMGWATERMARK_MAKE_SAMPLE=$PWD/build/tools/make_sample
export PYTHONDONTWRITEBYTECODE=1
unset VELMORA_IMGWATERMARK_LIBRARY PYTHONPATH

step "the package's type hints (mypy, strict)" env -C bindings/python "$python" -m mypy --cache-dir "$work/mypy-cache" \
  velmora_imgwatermark
step "the wheels" env IMGWATERMARK_TEST_DIR="$work/wheels" \
  "$python" -m unittest discover -v -s tests/python -t tests/python -p test_wheels.py
step "the dist folder and its SHA256SUMS" env IMGWATERMARK_TEST_DIR="$work/dist-check" IMGWATERMARK_EXPECT_NUGET=0 \
  "$python" -m unittest discover -v -s tests/python -t tests/python -p test_dist.py
source cmake/wine-session.sh
wine_session "$PWD/build-win/wineprefix"
step "the SDK archives" env IMGWATERMARK_TEST_DIR="$work/archives" \
  "$python" -m unittest discover -v -s tests/python -t tests/python -p test_archives.py

dask_venv() {
  "$python" -m venv --system-site-packages "$work/dask-venv" &&
    "$work/dask-venv/bin/python" -m pip install --no-index --quiet --disable-pip-version-check \
      "$work"/dist/velmora_imgwatermark-*-manylinux_*_x86_64.whl
}
step "a venv with the Linux wheel and Debian's Dask" dask_venv
step "the Dask example" env IMGWATERMARK_TEST_DIR="$work/dask" \
  "$work/dask-venv/bin/python" -m unittest discover -v -s tests/python -t tests/python -p test_dask_batch.py
step "the readmes' Python, C and command-line examples" env IMGWATERMARK_TEST_DIR="$work/readme" \
  "$work/dask-venv/bin/python" -m unittest discover -v -s tests/python -t tests/python -p test_readme_examples.py

if [ "$status" -eq 0 ]; then echo "stage-python: passed"; else echo "stage-python: FAILED"; fi
exit "$status"
