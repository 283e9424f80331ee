#!/usr/bin/env bash
# Builds the shipped modules (cmake/release-builds.sh: optimised, stripped,
# their debug information kept in .debug files) for Linux x86-64 and ARM64
# and Windows x86-64 and x86 (mingw-w64) and writes every distributable into
# dist/:
#   velmora-imgwatermark-<version>-linux-x86_64.tar.gz          the Linux SDKs (library, header, CMake and
#   velmora-imgwatermark-<version>-linux-aarch64.tar.gz         pkg-config files, host, licence, notices)
#   velmora-imgwatermark-<version>-win64.zip, ...-win32.zip     the Windows SDK folders
#   ...-<platform>-debug.tar.gz, ...-<platform>-debug.zip       their modules' and hosts' .debug files
#   Velmora.ImgWatermark.<version>.nupkg, .snupkg               the NuGet package (all four modules), its symbols
#   velmora_imgwatermark-<version>-py3-none-manylinux_2_NN_x86_64.whl, ...-manylinux_2_NN_aarch64.whl,
#   ...-win_amd64.whl, ...-win32.whl                            the wheels
#   SHA256SUMS                                                  sha256sum's list of the files above
#   ./pack.sh
# The NuGet package needs the .NET SDK (dotnet) and bindings/csharp/pack-nuget.sh;
# without either the script says so, leaves the package out and fails, unless
# PACK_SKIP_NUGET=1, which leaves it out on purpose. PACK_DIST=DIR writes
# into DIR instead of dist/ (the folder is emptied first).
set -euo pipefail
cd "$(dirname "$0")"
source cmake/release-builds.sh

dist=${PACK_DIST:-dist}
jobs=2
bash cmake/install-deps.sh demo windows windows-x86 linux-arm64 python

version=$(sed -n 's/^project(velmora-imgwatermark VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "pack: no project version in CMakeLists.txt" >&2; exit 1; }

for platform in "${release_platforms[@]}"; do
  release_build "$platform" "$jobs"
done

rm -rf "$dist"
mkdir -p "$dist"
echo "== SDK archives and Python wheels"
nuget_modules=()
for platform in "${release_platforms[@]}"; do
  for archive in "$(release_dir "$platform")"/velmora-imgwatermark-"$version"-*; do
    case "$archive" in *.zip | *.tar.gz) cp "$archive" "$dist/" ;; esac
  done
  /usr/bin/python3 bindings/python/make_wheel.py "$(release_module "$platform")" "$dist" >/dev/null
  nuget_modules+=("$(release_rid "$platform")=$(release_module "$platform")")
done

echo "== NuGet package"
nuget_missing=
if [ "${PACK_SKIP_NUGET:-0}" = 1 ]; then
  echo "pack: PACK_SKIP_NUGET=1: the NuGet package is left out"
elif ! command -v dotnet >/dev/null; then
  nuget_missing="dotnet (the .NET SDK) is not on PATH"
elif [ ! -f bindings/csharp/pack-nuget.sh ]; then
  nuget_missing="bindings/csharp/pack-nuget.sh is not in this checkout"
else
  bash bindings/csharp/pack-nuget.sh "$dist/" "${nuget_modules[@]}" >/dev/null
  [ -f "$dist/Velmora.ImgWatermark.$version.nupkg" ] ||
    { echo "pack: pack-nuget.sh wrote no $dist/Velmora.ImgWatermark.$version.nupkg" >&2; exit 1; }
fi

# Checksums of every other file, verified at once.
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
   xargs -d '\n' sha256sum -- >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)

echo "$dist/:"
for f in "$dist"/*; do
  printf '  %-64s %10d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
if [ -n "$nuget_missing" ]; then
  echo "pack: NuGet package NOT made: $nuget_missing (set PACK_SKIP_NUGET=1 to leave it out on purpose)" >&2
  exit 1
fi
