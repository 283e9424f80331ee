#!/usr/bin/env bash
# Same input, same output: runs two command-line hosts on the same generated
# pictures and compares the decoded pixels of every result.
#   cmake/compare-builds.sh [HOST_A HOST_B [WORK_DIR]]
# By default the Linux host (build/) and the Windows one (build-win/, under
# Wine), in build-win/compare; the cross stages (cmake/stage-cross.sh) and
# pack.sh's checks give other pairs. A host whose name ends in .exe runs under
# Wine, an ARM64 Linux one under qemu-user (with the cross C library of
# Debian's aarch64 cross compiler), unless this machine is ARM64.
# Unturned text, logos and the batch must match pixel for pixel (their PNG
# bytes are compared too and reported). Turned text goes through sin and cos
# of two different math libraries (glibc's, and MinGW-w64's, linked into the
# DLL); their last bits differ on about 0.3 % of angles (tools/trig_sweep),
# yet every turned picture compared so far is the same, so by default turned
# text must match exactly too. Where a toolchain's last bits differ, the bound can
# be set: every channel may then differ by at most ROTATED_MAX_DIFF and at most
# ROTATED_MAX_PIXELS pixels may differ at all (both default 0).
# The last line but one gives a SHA-256 digest of all of HOST_B's outputs, in
# case order: equal digests from two runs mean byte-identical outputs.
set -euo pipefail
cd "$(dirname "$0")/.."

host_a=${1:-build/tools/imgwatermark}
host_b=${2:-build-win/tools/imgwatermark.exe}
work=${3:-build-win/compare}
sample=build/tools/make_sample
rotated_max_diff=${ROTATED_MAX_DIFF:-0}
rotated_max_pixels=${ROTATED_MAX_PIXELS:-0}

for f in "$host_a" "$host_b" "$sample"; do
  [ -x "$f" ] || { echo "compare-builds: $f is missing (build it first)" >&2; exit 2; }
done
source cmake/host-runner.sh
host_runner "$host_a" || exit 2
run_a=("${host_run[@]}")
host_runner "$host_b" || exit 2
run_b=("${host_run[@]}")
export WINEPREFIX=${WINEPREFIX:-$PWD/build-win/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export DISPLAY=${DISPLAY:-}

rm -rf "$work"
mkdir -p "$work/a" "$work/b" "$work/batch-in"
compare="$work/compare_pixels"
g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -isystem /usr/include/stb \
  tests/windows/compare_pixels.cpp -o "$compare"

"$sample" "$work/photo.bmp" "$work/logo.tga"
# Batch inputs in all three formats, made once (by HOST_A, which runs here) and
# read by both hosts.
cp "$work/photo.bmp" "$work/batch-in/one.bmp"
"${run_a[@]}" "$host_a" text --in "$work/photo.bmp" --out "$work/batch-in/two.png" --text " " >/dev/null
"${run_a[@]}" "$host_a" text --in "$work/photo.bmp" --out "$work/batch-in/three.jpg" --text " " >/dev/null
# The same JPEG with a fill byte before its scan: the library's own decoder
# leaves such a file to stb_image, whose vector kernels must then agree too.
python3 - "$work/batch-in/three.jpg" "$work/batch-in/four.jpg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
scan = data.index(b"\xff\xda")
open(sys.argv[2], "wb").write(data[:scan] + b"\xff" + data[scan:])
PY

# run <a|b> ARGS...: one call of that host writing under $work/<a|b>.
run() {
  local which=$1; shift
  local args=("${@//@OUT@/$work/$which}")
  if [ "$which" = a ]; then "${run_a[@]}" "$host_a" "${args[@]}" >/dev/null
  else "${run_b[@]}" "$host_b" "${args[@]}" >/dev/null; fi
}

cases=()   # name|kind|output file relative to the host's directory
add_case() { cases+=("$1|$2|$3"); shift 3; for h in a b; do run "$h" "$@"; done; }

text_args=(--in "$work/photo.bmp" --text 'velmora\nproof 2026' --size 28 --opacity 0.6 --color 255,230,120)
for pos in 0 1 2 3 4 5; do
  add_case "text position $pos" exact "text-$pos.png" text "${text_args[@]}" --position "$pos" --out "@OUT@/text-$pos.png"
done
for scale in 0.6 1.7; do
  add_case "logo scale $scale" exact "logo-$scale.png" image --in "$work/photo.bmp" --mark "$work/logo.tga" \
    --opacity 0.85 --position bottom-right --scale "$scale" --out "@OUT@/logo-$scale.png"
done
add_case "logo tiled" exact "logo-tile.png" image --in "$work/photo.bmp" --mark "$work/logo.tga" \
  --opacity 0.5 --position tile --scale 0.35 --out "@OUT@/logo-tile.png"
for h in a b; do
  run "$h" batch --in "$work/batch-in" --out "@OUT@/batch" --text 'PROOF' --size 64 --opacity 0.5 --position 4
done
for f in one.bmp two.png three.jpg four.jpg; do cases+=("batch $f|exact|batch/$f"); done
for angle in 30 45 90 -90 180 17.5; do
  add_case "text angle $angle" rotated "rot-$angle.png" text "${text_args[@]}" --angle "$angle" --position 5 \
    --out "@OUT@/rot-$angle.png"
  add_case "text angle $angle centred" rotated "rot-$angle-c.png" text "${text_args[@]}" --angle "$angle" \
    --position 0 --out "@OUT@/rot-$angle-c.png"
done

failed=0
printf '%-28s %-10s %10s %9s  %s\n' case bytes "px differ" "max diff" verdict
for c in "${cases[@]}"; do
  IFS='|' read -r name kind file <<<"$c"
  a="$work/a/$file" b="$work/b/$file"
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    printf '%-28s missing output\n' "$name"; failed=1; continue
  fi
  bytes=differ; cmp -s "$a" "$b" && bytes=same
  if ! result=$("$compare" "$a" "$b"); then
    printf '%-28s cannot compare\n' "$name"; failed=1; continue
  fi
  read -r _ _ count largest <<<"$result"
  verdict=ok
  if [ "$kind" = exact ]; then
    [ "$count" -eq 0 ] || verdict=FAIL
  else
    { [ "$largest" -le "$rotated_max_diff" ] && [ "$count" -le "$rotated_max_pixels" ]; } || verdict=FAIL
  fi
  [ "$verdict" = ok ] || failed=1
  printf '%-28s %-10s %10s %9s  %s\n' "$name" "$bytes" "$count" "$largest" "$verdict"
done
if [ "$failed" -ne 0 ]; then
  echo "compare-builds: $host_a and $host_b disagree" >&2
  exit 1
fi
digest=$(for c in "${cases[@]}"; do IFS='|' read -r _ _ file <<<"$c"; cat "$work/b/$file"; done | sha256sum)
echo "compare-builds: outputs of $host_b: sha256 ${digest%% *}"
echo "compare-builds: $host_a and $host_b agree (${#cases[@]} cases)"
