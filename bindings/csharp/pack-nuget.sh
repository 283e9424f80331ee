#!/usr/bin/env bash
# Packs the NuGet package Velmora.ImgWatermark.<version>.nupkg and its symbols
# package (.snupkg, the assembly's portable PDB) with dotnet pack of
# Velmora.ImgWatermark.csproj; the version is the top CMakeLists.txt's
# project() version (nuget/Version.props).
#   bindings/csharp/pack-nuget.sh OUTDIR RID=MODULE...
#     OUTDIR  where the packages are written (made if missing)
#     RID=MODULE  a native module for the runtime RID, e.g.
#             linux-x64=build-release/libvelmora-imgwatermark.so
#             win-x64=build-win-release/velmora-imgwatermark.dll
#             (a symlink is followed: the package holds the real file, under
#             the name the runtime loads it by); linux-x64, linux-arm64,
#             win-x64 and win-x86 are required
# Prints the package's path on its last line. Needs the .NET SDK (dotnet) and
# the NuGet registry (NETStandard.Library for netstandard2.0). Intermediate
# files go to a temporary folder, removed at the end.
set -euo pipefail
if [ $# -lt 2 ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
outdir=$(cd "$1" && pwd)
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# The modules go into native/<rid>/ under the names the runtimes load them by.
for pair in "$@"; do
  rid=${pair%%=*} module=${pair#*=}
  [ -f "$module" ] || { echo "pack-nuget: no such file: $module" >&2; exit 1; }
  case "$rid" in
    win-*) name=velmora-imgwatermark.dll ;;
    osx-*) name=libvelmora-imgwatermark.dylib ;;
    *) name=libvelmora-imgwatermark.so ;;
  esac
  mkdir -p "$work/native/$rid"
  cp "$(readlink -f "$module")" "$work/native/$rid/$name"
done
dotnet pack "$here/Velmora.ImgWatermark.csproj" -c Release --nologo -v:q \
  --artifacts-path "$work/artifacts" -o "$work/out" "-p:VelmoraNativeDir=$work/native/" >&2
# The files dotnet pack wrote, named with the project's version.
packages=("$work"/out/Velmora.ImgWatermark.*.nupkg)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "pack-nuget: dotnet pack wrote no package" >&2; exit 1; }
name=$(basename "${packages[0]}" .nupkg)
[ -f "$work/out/$name.snupkg" ] || { echo "pack-nuget: dotnet pack wrote no $name.snupkg" >&2; exit 1; }
mv -f "$work/out/$name.nupkg" "$work/out/$name.snupkg" "$outdir/"
echo "$outdir/$name.nupkg"
