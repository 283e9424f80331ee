#!/usr/bin/env bash
# The outputs of one command-line host over a broad, fixed set of calls, as a
# list to compare with another build's: one line per call with its exit
# status, the SHA-256 of every file it wrote and its message. Two builds that
# must behave the same (before and after a restructuring, Linux and Windows,
# another platform) give the same list:
#   cmake/output-digests.sh build/tools/imgwatermark >linux.txt
#   cmake/output-digests.sh build-win/tools/imgwatermark.exe >windows.txt
#   diff linux.txt windows.txt
# A host whose name ends in .exe runs under Wine, an ARM64 Linux one under
# qemu-user (cmake/host-runner.sh). The inputs are made on the
# first run into INPUTS (default build/digest-inputs) and read by every later
# one: photos from the sample maker, JPEGs of every layout cjpeg writes, the
# PngSuite (when ../shared is there), BMP, GIF, TGA and PPM files, the hostile
# files of tests/support/write_crafted_files, and files cut short. Making them
# needs build/ (make_sample, write_crafted_files, the host), cjpeg and python3.
#   cmake/output-digests.sh HOST [INPUTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

host=${1:?usage: cmake/output-digests.sh HOST [INPUTS]}
inputs=${2:-build/digest-inputs}
case "$host" in /*) ;; *) host="$root/$host" ;; esac
case "$inputs" in /*) ;; *) inputs="$root/$inputs" ;; esac
[ -x "$host" ] || { echo "output-digests: $host is missing" >&2; exit 2; }

. cmake/host-runner.sh
host_runner "$host" || exit 2
runner=("${host_run[@]}")
case "$host" in
  *.exe)
    # The prefix is made before the first call, so that Wine's own first-start
    # notes never land in a call's message.
    . cmake/wine-session.sh
    wine_session "${WINEPREFIX:-$root/build-win/wineprefix}" >&2
    ;;
esac

make_inputs() {
  local d=$1 tools=build/tools
  for f in "$tools/make_sample" build/tests/write_crafted_files build/tools/imgwatermark; do
    [ -x "$f" ] || { echo "output-digests: $f is missing (build build/ first)" >&2; exit 2; }
  done
  command -v cjpeg >/dev/null || { echo "output-digests: cjpeg is missing" >&2; exit 2; }
  mkdir -p "$d/jpeg" "$d/png" "$d/other" "$d/hostile" "$d/batch"
  "$tools/make_sample" "$d/other/photo.bmp" "$d/other/logo.tga"
  "$tools/make_sample" "$d/other/odd.bmp" "$d/other/logo-copy.tga" 333 217
  "$tools/make_sample" "$d/other/tiny.bmp" "$d/other/logo-copy.tga" 17 9
  "$tools/make_sample" "$d/other/one.bmp" "$d/other/logo-copy.tga" 1 1
  rm -f "$d/other/logo-copy.tga"
  local layouts=(
    "q92-444|-quality 92 -sample 1x1" "q75-420|-quality 75" "422|-sample 2x1" "440|-sample 1x2"
    "411|-sample 4x1" "grey|-grayscale" "progressive|-progressive" "progressive-grey|-grayscale -progressive"
    "progressive-444|-progressive -sample 1x1" "restart-row|-restart 1" "restart-3|-restart 3B"
    "progressive-restart|-progressive -restart 2B" "optimized|-optimize" "arithmetic|-arithmetic"
    "rgb|-rgb" "float-dct|-dct float -quality 97" "q100|-quality 100 -sample 1x1")
  for src in photo odd tiny one; do
    for l in "${layouts[@]}"; do
      # shellcheck disable=SC2086
      cjpeg ${l#*|} -outfile "$d/jpeg/$src-${l%%|*}.jpg" "$d/other/$src.bmp" 2>/dev/null || true
    done
  done
  printf '0;\n1;\n2;\n' >"$d/scans.txt"
  cjpeg -scans "$d/scans.txt" -sample 2x2 -outfile "$d/jpeg/photo-scan-per-component.jpg" "$d/other/photo.bmp"
  # A 93-scan script: the DC and ten AC bands of each component in three bit levels.
  cjpeg -scans tests/support/scans_93.txt -outfile "$d/jpeg/odd-93-scans.jpg" "$d/other/odd.bmp"
  # A script of successive approximation: the DC and AC bands refined bit by bit.
  printf '%s\n' '0 1 2: 0 0 0 2;' '0: 1 5 0 2;' '2: 1 63 0 1;' '1: 1 63 0 1;' '0: 6 63 0 2;' '0: 1 63 2 1;' \
    '0 1 2: 0 0 2 1;' '0 1 2: 0 0 1 0;' '2: 1 63 1 0;' '1: 1 63 1 0;' '0: 1 63 1 0;' >"$d/refine_scans.txt"
  cjpeg -scans "$d/refine_scans.txt" -outfile "$d/jpeg/odd-refining-scans.jpg" "$d/other/odd.bmp"
  local suite=../shared/corpus/pngsuite/png
  [ -d "$suite" ] && cp "$suite"/*.png "$d/png/"
  build/tools/imgwatermark text --in "$d/other/photo.bmp" --out "$d/png/photo.png" --text " " >/dev/null
  build/tools/imgwatermark text --in "$d/other/odd.bmp" --out "$d/png/odd.png" --text " " >/dev/null
  python3 - "$d/other" <<'EOF'
import struct, sys
out = sys.argv[1]
w, h = 97, 61
# An 8-bit GIF whose LZW codes are all literals (a clear code every 254 of them).
palette = bytes(c for i in range(256) for c in ((i * 7) % 256, (i * 13) % 256, (i * 29) % 256))
pixels = [(x * 3 + y * 5) % 256 for y in range(h) for x in range(w)]
codes = []
for i, p in enumerate(pixels):
    if i % 254 == 0:
        codes.append(256)
    codes.append(p)
codes.append(257)
bits = nbits = 0
data = bytearray()
for c in codes:
    bits |= c << nbits
    nbits += 9
    while nbits >= 8:
        data.append(bits & 255); bits >>= 8; nbits -= 8
if nbits:
    data.append(bits & 255)
blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
gif = (b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + palette +
       b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08" + blocks + b"\x00\x3b")
open(out + "/literals.gif", "wb").write(gif)
ppm = b"P6\n%d %d\n255\n" % (w, h) + bytes((x * y + c * 40) % 256 for y in range(h) for x in range(w) for c in range(3))
open(out + "/photo.ppm", "wb").write(ppm)
EOF
  build/tests/write_crafted_files "$d/hostile" >/dev/null
  head -c 5000 "$d/jpeg/photo-q75-420.jpg" >"$d/hostile/cut-baseline.jpg"
  head -c 9000 "$d/jpeg/photo-progressive.jpg" >"$d/hostile/cut-progressive.jpg"
  head -c 3000 "$d/png/photo.png" >"$d/hostile/cut.png"
  : >"$d/hostile/empty.png"
  printf 'not an image at all' >"$d/hostile/text.jpg"
  cp "$d/other/photo.bmp" "$d/batch/a.bmp"
  cp "$d/jpeg/photo-progressive.jpg" "$d/batch/b.jpg"
  cp "$d/png/basn6a08.png" "$d/batch/c.png" 2>/dev/null || cp "$d/png/photo.png" "$d/batch/c.png"
  cp "$d/hostile/text.jpg" "$d/batch/d.jpg"
  cp "$d/other/literals.gif" "$d/batch/e.gif"
}

[ -d "$inputs" ] || make_inputs "$inputs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# call NAME ARGS...: one call of the host; @OUT@ in an argument is the
# call's own output directory. Prints the name, the exit status, each
# output file's digest and the message with the directories spelt out.
call() {
  local name=$1; shift
  local out="$work/$name"
  mkdir -p "$out"
  local args=("${@//@OUT@/$out}") status=0
  "${runner[@]}" "$host" "${args[@]}" >"$work/stdout" 2>"$work/stderr" || status=$?
  local digests="" f
  while IFS= read -r f; do
    digests+=" ${f#"$out"/}=$(sha256sum <"$f" | cut -c1-16)"
  done < <(find "$out" -type f | LC_ALL=C sort)
  local message
  message=$(tr -d '\r' <"$work/stderr" | tr '\n' ' ' | sed -e "s|$out|@OUT@|g" -e "s|$inputs|@IN@|g")
  local printed
  printed=$(tr -d '\r' <"$work/stdout" | tr '\n' ' ')
  echo "$name status=$status${digests:- no-output} stdout=[$printed] message=[$message]"
  rm -rf "$out"
}

mark=(--text 'velmora\nproof 2026' --size 22 --opacity 0.7 --color 255,230,120 --position bottom-right)
for f in "$inputs"/jpeg/*.jpg "$inputs"/png/*.png "$inputs"/other/* "$inputs"/hostile/*; do
  base=$(basename "$f")
  call "text-png-$base" text --in "$f" --out "@OUT@/out.png" "${mark[@]}"
done
for f in "$inputs"/jpeg/*.jpg "$inputs"/other/*; do
  base=$(basename "$f")
  call "text-jpg-$base" text --in "$f" --out "@OUT@/out.jpg" "${mark[@]}"
  call "text-same-format-$base" text --in "$f" --out "@OUT@/out" "${mark[@]}"
done
for f in "$inputs"/other/photo.bmp "$inputs"/jpeg/odd-progressive.jpg "$inputs"/jpeg/odd-refining-scans.jpg "$inputs"/png/basn2c16.png; do
  [ -f "$f" ] || continue
  call "text-bmp-$(basename "$f")" text --in "$f" --out "@OUT@/out.bmp" "${mark[@]}"
done
photo="$inputs/other/photo.bmp"
for pos in center top-left top-right bottom-left bottom-right tile; do
  call "position-$pos" text --in "$photo" --out "@OUT@/out.png" "${mark[@]}" --position "$pos"
done
for angle in 30 45 90 -90 180 17.5; do
  call "angle-$angle-tiled" text --in "$photo" --out "@OUT@/out.png" "${mark[@]}" --angle "$angle" --position tile
  call "angle-$angle-centred" text --in "$photo" --out "@OUT@/out.jpg" "${mark[@]}" --angle "$angle" --position center
done
logos=("$inputs/other/logo.tga")
for l in basn6a08 basn4a16 tbbn3p08 tbrn2c08 basi3p02 s01n3p01; do
  [ -f "$inputs/png/$l.png" ] && logos+=("$inputs/png/$l.png")
done
for logo in "${logos[@]}"; do
  for scale in 0.6 1 2.5; do
    call "logo-$(basename "$logo")-$scale" image --in "$inputs/jpeg/photo-q92-444.jpg" --mark "$logo" \
      --opacity 0.85 --position bottom-right --scale "$scale" --out "@OUT@/out.png"
  done
  call "logo-$(basename "$logo")-tiled" image --in "$photo" --mark "$logo" --opacity 0.5 --position tile \
    --scale 0.35 --out "@OUT@/out.jpg"
done
call "logo-hostile-mark" image --in "$photo" --mark "$inputs/hostile/cut.png" --out "@OUT@/out.png"
call "missing-input" text --in "$inputs/no-such-file.png" --out "@OUT@/out.png" --text x
call "directory-input" text --in "$inputs/batch" --out "@OUT@/out.png" --text x
call "batch" batch --in "$inputs/batch" --out "@OUT@/marked" --text 'PROOF' --size 40 --opacity 0.5 --position 4
call "batch-tiled" batch --in "$inputs/batch" --out "@OUT@/marked" --text 'PROOF' --size 18 --position tile
