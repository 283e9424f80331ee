#!/usr/bin/env bash
# Times the shipped command-line host of each platform built here on the
# 12-megapixel jobs of bench/compare.sh: Linux x86-64 natively, Windows x64
# and Windows x86 under Wine (Wine runs Windows code natively: its calls into
# Wine's DLLs and its start-up cost a little). ARM64 Linux is not timed: here
# it runs only under qemu-user, which emulates every instruction.
#   bench/platforms.sh [runs]      (default 5; runs are interleaved)
# Builds the shipped builds (cmake/release-builds.sh) as root installs their
# packages first. Results and scratch files go to build/bench-platforms/.
# Speed is measured here, never in the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source cmake/release-builds.sh

bash cmake/install-deps.sh native windows windows-x86
hosts=()
for platform in "${release_platforms[@]}"; do
  case "$(release_rid "$platform")" in
    linux-x64) host=tools/imgwatermark ;;
    win-x64 | win-x86) host=tools/imgwatermark.exe ;;
    *) continue ;;
  esac
  release_build "$platform" 2 >/dev/null
  hosts+=("$(release_rid "$platform")=$PWD/$(release_dir "$platform")/$host")
done
cmake -S . -B build >/dev/null
cmake --build build -j2 --target imgwatermark make_sample >/dev/null

source cmake/wine-session.sh
wine_session "$PWD/build-win/wineprefix"
/usr/bin/python3 bench/platforms.py --runs "$runs" --build build --out build/bench-platforms "${hosts[@]}"
