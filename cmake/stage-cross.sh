#!/usr/bin/env bash
# Builds the library for a platform this machine does not run natively, runs
# its test suite there through CTest's cross-compiling emulator, and checks
# that the Linux x86-64 build and that platform's build turn the same inputs
# into the same pictures (cmake/compare-builds.sh: pixels, with a report;
# cmake/output-digests.sh: every file's digest and every message of a broad
# set of calls), and what sines and cosines it turns text by
# (tools/trig_sweep):
#   cmake/stage-cross.sh win-x64       velmora-imgwatermark.dll for 64-bit Windows, in build-win/, under Wine
#   cmake/stage-cross.sh win-x86       the 32-bit Windows DLL, in build-win32/, under 32-bit Wine
#   cmake/stage-cross.sh linux-arm64   libvelmora-imgwatermark.so for ARM64 Linux, in build-arm64/, under qemu-user
# Needs no display and no user input; as root it installs missing Debian
# packages first. Both Windows platforms share the Wine prefix
# build-win/wineprefix (a 64-bit prefix that runs 32-bit programs too).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=2
platform=${1:-win-x64}
# Each platform runs its whole suite (under qemu-user, about three and a half
# minutes on two cores); CROSS_CTEST_ARGS adds ctest arguments (-R, -E) by
# hand.
case "$platform" in
  win-x64) dir=build-win toolchain=mingw-w64 group=windows exe=.exe run=(wine) ;;
  win-x86) dir=build-win32 toolchain=mingw-w64-i686 group=windows-x86 exe=.exe run=(wine) ;;
  linux-arm64) dir=build-arm64 toolchain=aarch64-linux-gnu group=linux-arm64 exe= run=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
  *) echo "stage-cross: unknown platform $platform (win-x64, win-x86 or linux-arm64)" >&2; exit 2 ;;
esac
bash cmake/install-deps.sh "$group"
# The comparison also runs the Linux build and a small native helper.
bash cmake/install-deps.sh native

case "$platform" in
  win-*)
    source cmake/wine-session.sh
    wine_session "$PWD/build-win/wineprefix"
    ;;
esac

# Every step runs even when an earlier one failed, so one run shows all
# problems; the script fails if any step did.
status=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "stage-cross: step failed: $*" >&2; status=1; }
}

cmake -S . -B "$dir" "-DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain.cmake" >/dev/null
step "building $dir ($platform)" cmake --build "$dir" -j"$jobs"
# A test that fails is run once more: Wine itself can still drop a process
# now and then. The native and sanitizer stages run the same tests with no
# second chance, so a test that is flaky in its own right shows there.
# shellcheck disable=SC2086 # the arguments are words
step "running the tests ($platform)" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --repeat until-pass:2 \
  ${CROSS_CTEST_ARGS:-}

cmake -S . -B build >/dev/null
step "building the Linux host, the sample and hostile file makers and trig_sweep" cmake --build build -j"$jobs" \
  --target imgwatermark make_sample write_crafted_files trig_sweep
step "comparing pictures with the Linux build" bash cmake/compare-builds.sh build/tools/imgwatermark \
  "$dir/tools/imgwatermark$exe" "$dir/compare"
# Every call of cmake/output-digests.sh (its inputs made once, in
# build/digest-inputs): exit status, the digest of every file written, the
# message.
same_digests() {
  bash cmake/output-digests.sh build/tools/imgwatermark >"$dir/digests-linux-x64.txt" &&
    bash cmake/output-digests.sh "$dir/tools/imgwatermark$exe" >"$dir/digests-$platform.txt" || return 1
  diff "$dir/digests-linux-x64.txt" "$dir/digests-$platform.txt" >&2 || return 1
  echo "$(wc -l <"$dir/digests-$platform.txt") calls, each the same on linux-x64 and $platform:" \
    "$(sha256sum <"$dir/digests-$platform.txt" | cut -c1-16)"
}
step "comparing every call's outputs and messages with the Linux build" same_digests
# The C library's sines and cosines turned text is made with: glibc's on
# ARM64 must be x86-64's, bit for bit. MinGW-w64's (the same on x64 and x86)
# differ from glibc's in the last bit on about 0.3 % of angles, so the 32-bit
# DLL's are compared with the 64-bit one's, when that is built; the pictures
# above are compared with Linux's exactly all the same.
same_trig() {
  local reference=(build/tools/trig_sweep) label=linux-x64 here there
  case "$platform" in
    win-x64) reference=() ;;
    win-x86)
      if [ -x build-win/tools/trig_sweep.exe ]; then reference=(wine build-win/tools/trig_sweep.exe) label=win-x64
      else reference=(); fi ;;
  esac
  there=$("${run[@]}" "$dir/tools/trig_sweep$exe" | tr -d '\r') || return 1
  echo "$platform: $there"
  [ ${#reference[@]} -gt 0 ] || { echo "(the sweep is shown, not compared: no build of the same C library)"; return 0; }
  here=$("${reference[@]}" | tr -d '\r') || return 1
  echo "$label: $here"
  [ "$here" = "$there" ]
}
step "comparing the sines and cosines of turned text" same_trig
exit "$status"
