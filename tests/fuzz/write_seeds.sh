#!/bin/sh
# Writes every fuzz target's seeds, each into OUT/<target>/ (made afresh):
# the seed maker's tiny files of every format and parameter records, a few
# seeds of the writers' own, the PNG decoder's recipes, and where cjpeg is at
# hand tiny JPEGs in the layouts the JPEG decoder takes; the PngSuite files
# join the image targets' seeds when PNGSUITE is a directory. The fuzz stage
# starts from them, and the ordinary build replays them (tests/CMakeLists.txt).
#   tests/fuzz/write_seeds.sh MAKE_FUZZ_SEEDS OUT [PNGSUITE]
# In a cross build, SEEDS_EMULATOR (in the environment) is the command that
# runs MAKE_FUZZ_SEEDS, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu".
set -eu
maker=$1
out=$2
suite=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
for target in image_bytes params jpeg_writer png_writer jpeg_decoder png_decoder; do mkdir -p "$out/$target"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086 # the emulator's words
${SEEDS_EMULATOR:-} "$maker" "$out/image_bytes" "$out/params"
# The JPEG writer's input is mode, size and pixel bytes: a 17 x 9 picture, and
# a 1,027 x 2 row with a colour profile.
printf '\000\020\010\377\000\200\022\064\126\170\232\274\336\360' >"$out/jpeg_writer/small"
printf '\037\002\004\001\002\003\004\005\006\007' >"$out/jpeg_writer/long_row"
# The PNG writer's seeds: raw bytes, a small picture, a long row, a profile.
printf '\000\000\000aaaaabbbbbaaaaabbbbbabababab' >"$out/png_writer/raw"
printf '\003\037\027photo-like bytes 0123456789' >"$out/png_writer/small"
printf '\101\377\040xyz' >"$out/png_writer/long_row"
printf '\202\010\010profile-bytes' >"$out/png_writer/profile"
# The JPEG decoder's seeds: the seed maker's JPEGs, and where cjpeg is at
# hand a tiny picture in the layouts it takes (progressive, restarts, 4:2:0,
# one scan per component).
cp "$out"/image_bytes/*.jpg "$out/jpeg_decoder/"
if command -v cjpeg >/dev/null 2>&1; then
  { printf 'P6\n11 9\n255\n'; LC_ALL=C awk 'BEGIN { for (i = 0; i < 297; i++) printf "%c", (i * 37) % 250 + 1 }'; } \
    >"$work/tiny.ppm"
  cjpeg -progressive -outfile "$out/jpeg_decoder/prog.jpg" "$work/tiny.ppm"
  cjpeg -restart 1B -sample 2x2 -outfile "$out/jpeg_decoder/rst420.jpg" "$work/tiny.ppm"
  cjpeg -grayscale -progressive -restart 2B -outfile "$out/jpeg_decoder/grey.jpg" "$work/tiny.ppm"
  printf '2;\n0;\n1;\n' >"$work/scans.txt"
  cjpeg -scans "$work/scans.txt" -sample 2x1 -outfile "$out/jpeg_decoder/scans.jpg" "$work/tiny.ppm"
  # A long but legitimate script (93 scans).
  cjpeg -scans "$here/../support/scans_93.txt" -outfile "$out/jpeg_decoder/long_scans.jpg" "$work/tiny.ppm"
fi
# The PNG decoder's recipes for valid files (see fuzz_png_decoder.cpp): a
# marker byte, then kind, depth, width, height, flags (interlace, key,
# compression, empty blocks), split, IDAT piece and palette size, then fill.
printf 'R\004\000\021\011\004\002\003\000photo-like bytes 0123456789' >"$out/png_decoder/rgba_stb"
printf 'R\002\002\041\024\003\012\005\013palette indices and colours' >"$out/png_decoder/palette4_adam7_stored"
printf 'R\000\004\011\037\072\004\011\000grey sixteen bits, keyed' >"$out/png_decoder/grey16_fixed_empties"
printf 'R\001\001\050\007\011\062\200\000RGB 16-bit Adam7 literals' >"$out/png_decoder/rgb16_adam7_fixed"
printf 'R\003\000\101\003\005\001\001\000grey and alpha' >"$out/png_decoder/grey_alpha_adam7_stb"
# The PNG decoder also starts from the small PNGs of the image seeds, and
# the whole-image target from the JPEG decoder's seeds; both from the
# PngSuite.
cp "$out"/image_bytes/* "$out/png_decoder/"
cp "$out"/jpeg_decoder/* "$out/image_bytes/"
if [ -n "$suite" ] && [ -d "$suite" ]; then
  cp "$suite"/*.png "$out/image_bytes/"
  cp "$suite"/*.png "$out/png_decoder/"
fi
