#!/usr/bin/env bash
# Makes the files the readmes' examples name, in DIR: photo.jpg, logo.png,
# and photos/ with two pictures and a broken one.
#   example_files.sh DIR MAKE_SAMPLE IMGWATERMARK
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: example_files.sh DIR MAKE_SAMPLE IMGWATERMARK" >&2; exit 2; }
dir=$1 make_sample=$2 host=$3
rm -rf "$dir"
mkdir -p "$dir/photos"
"$make_sample" "$dir/photo.bmp" "$dir/logo.tga" >/dev/null
# A blank text re-encodes a picture into the format its new name gives.
"$host" text --in "$dir/photo.bmp" --out "$dir/photo.jpg" --text ' '
"$host" text --in "$dir/logo.tga" --out "$dir/logo.png" --text ' '
cp "$dir/photo.jpg" "$dir/photos/a.jpg"
cp "$dir/photo.bmp" "$dir/photos/b.bmp"
echo "not a picture" >"$dir/photos/c.png"
rm "$dir/photo.bmp" "$dir/logo.tga"
