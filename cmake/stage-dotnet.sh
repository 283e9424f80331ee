#!/usr/bin/env bash
# Builds the NuGet package Velmora.ImgWatermark and tests it on .NET:
#   1. the tested Linux build's C host and sample maker (build/), and the
#      shipped modules for every platform (cmake/release-builds.sh: Release,
#      stripped), as pack.sh builds them;
#   2. bindings/csharp/pack-nuget.sh packs those into build/dotnet/dist/;
#   3. the xunit tests (bindings/csharp/tests/dotnet/) restore that package
#      through a PackageReference from build/dotnet/dist and run under .NET
#      (CoreCLR) on linux-x64 with dotnet test, comparing the package's
#      outputs with the tested build's C host byte for byte, with the
#      system's temp folder a fresh one of their own (the Stream overloads'
#      temporary folders must be gone afterwards);
#   4. the C# examples of README.md ("From C#") and of the package's readme,
#      each compiled as it is written into a console program against the
#      package and run in a folder holding the files it names;
#   5. a .NET Framework 4.6.2 project (bindings/csharp/tests/netfx/) is built
#      against the package for x86 and x64 (the package's velmora-imgwatermark.dll
#      of that machine must be beside the program) and for AnyCPU, with
#      Prefer32Bit true and false (both DLLs in x86\ and x64\ beside it, none
#      directly beside it, which one process in two could not load).
#   cmake/stage-dotnet.sh
# Needs the .NET SDK (dotnet) and the NuGet registry. Packages are restored
# into build/dotnet/packages, never the user's cache, and the package under
# test is removed from there first, so a stale copy of the same version is
# never used (cmake/dotnet-feed.sh). As root it installs missing Debian
# packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=2
if ! command -v dotnet >/dev/null 2>&1; then
  echo "stage-dotnet: dotnet not found: the .NET tests need the .NET SDK" >&2
  exit 1
fi
bash cmake/install-deps.sh native windows windows-x86 linux-arm64

out="$PWD/build/dotnet"
source cmake/dotnet-feed.sh
dotnet_feed "$out" "$jobs" || { echo "stage-dotnet: FAILED (building or packing)"; exit 1; }
package=$dotnet_feed_package
linux_so=$dotnet_feed_linux_so
windows_dll=$dotnet_feed_windows_dll
linux_arm64_so=$dotnet_feed_linux_arm64_so
windows_x86_dll=$dotnet_feed_windows_x86_dll

status=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "stage-dotnet: step failed: $*" >&2; status=1; }
}

run_xunit() {
  rm -rf "$out/tests" "$out/tmp"
  mkdir -p "$out/tmp"
  TMPDIR="$out/tmp" \
  IMGWATERMARK_CLI="$PWD/build/tools/imgwatermark" \
  IMGWATERMARK_MAKE_SAMPLE="$PWD/build/tools/make_sample" \
  IMGWATERMARK_TEST_DIR="$out/test-work" \
  IMGWATERMARK_NUPKG="$package" \
  IMGWATERMARK_LINUX_SO="$linux_so" \
  IMGWATERMARK_WINDOWS_DLL="$windows_dll" \
  IMGWATERMARK_LINUX_ARM64_SO="$linux_arm64_so" \
  IMGWATERMARK_WINDOWS_X86_DLL="$windows_x86_dll" \
    dotnet test bindings/csharp/tests/dotnet/Velmora.ImgWatermark.Tests.csproj --nologo \
      "-p:RestoreConfigFile=$out/nuget.config" --artifacts-path "$out/tests" \
      --logger "console;verbosity=normal"
}

# build_netfx PLATFORM [PREFER32BIT]: builds the .NET Framework program;
# prints its output folder.
build_netfx() {
  local artifacts="$out/netfx-$1${2:+-prefer32bit-$2}"
  rm -rf "$artifacts"
  dotnet build bindings/csharp/tests/netfx/NetFxHost.csproj --nologo -v:q \
    --configfile "$out/nuget.config" --artifacts-path "$artifacts" "-p:PlatformTarget=$1" \
    ${2:+"-p:Prefer32Bit=$2"} >&2 || return 1
  local exe
  exe=$(find "$artifacts/bin" -name NetFxHost.exe) && [ -n "$exe" ] || { echo "no NetFxHost.exe" >&2; return 1; }
  dirname "$exe"
}

# native_files DIR: every velmora-imgwatermark.dll below DIR, relative, sorted.
native_files() { (cd "$1" && find . -name velmora-imgwatermark.dll | sed 's|^\./||' | LC_ALL=C sort); }

# expect_netfx DIR RELATIVE=MODULE...: DIR holds exactly these DLLs, each the package's module named.
expect_netfx() {
  local dir=$1 pair want=() ok=0
  shift
  for pair in "$@"; do
    want+=("${pair%%=*}")
    cmp -s "${pair#*=}" "$dir/${pair%%=*}" || { echo "$dir/${pair%%=*} is not ${pair#*=}" >&2; ok=1; }
  done
  if [ "$(native_files "$dir")" != "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)" ]; then
    echo "$dir holds $(native_files "$dir" | tr '\n' ' ')where ${want[*]} are expected" >&2
    ok=1
  fi
  return "$ok"
}

check_netfx() {
  local dir status=0 build label
  for build in "x86|" "x64|" "AnyCPU|true" "AnyCPU|false"; do
    dir=$(build_netfx "${build%|*}" "${build#*|}") || { status=1; continue; }
    case "$build" in
      x86*) expect_netfx "$dir" "velmora-imgwatermark.dll=$windows_x86_dll" ;;
      x64*) expect_netfx "$dir" "velmora-imgwatermark.dll=$windows_dll" ;;
      AnyCPU*) expect_netfx "$dir" "x86/velmora-imgwatermark.dll=$windows_x86_dll" \
                 "x64/velmora-imgwatermark.dll=$windows_dll" ;;
    esac || { status=1; continue; }
    label=${build%|*}
    [ -z "${build#*|}" ] || label+=" (Prefer32Bit ${build#*|})"
    echo "$label: $(native_files "$dir" | tr '\n' ' ')beside NetFxHost.exe, the package's modules"
  done
  return "$status"
}

# run_readme_examples: each readme's C# example as its own program against
# the package, run in a folder with the files it names.
run_readme_examples() {
  local readme heading name where
  for readme in "README.md|From C#" "bindings/csharp/nuget/README.md|"; do
    heading=${readme#*|} readme=${readme%%|*}
    name=${readme//\//-}
    where="$out/readme-$name"
    rm -rf "$where"
    bash tests/packaging/example_files.sh "$where/run" "$PWD/build/tools/make_sample" "$PWD/build/tools/imgwatermark" &&
      python3 tests/packaging/code_blocks.py "$readme" csharp ${heading:+"$heading"} >"$where/Program.cs" &&
      (cd "$where/run" && dotnet run --project "$OLDPWD/bindings/csharp/tests/readme/ReadmeExample.csproj" \
         "--property:RestoreConfigFile=$out/nuget.config" --artifacts-path "$where/artifacts" \
         "--property:ReadmeProgram=$where/Program.cs") >"$where/output.txt" || return 1
    for file in marked.png logo-marked.jpg marked/a.jpg marked/b.bmp streamed.jpg; do
      [ -s "$where/run/$file" ] || { echo "$readme: the example wrote no $file" >&2; return 1; }
    done
    grep -q "c.png: cannot decode image photos/c.png (unknown image type)" "$where/output.txt" ||
      { echo "$readme: the example did not report photos/c.png" >&2; cat "$where/output.txt" >&2; return 1; }
    echo "$readme: its C# example ran as written"
  done
}

step "xunit tests of the package under .NET (dotnet test)" run_xunit
step "the readmes' C# examples" run_readme_examples
step ".NET Framework 4.6.2 builds against the package" check_netfx

if [ "$status" -eq 0 ]; then
  echo "stage-dotnet: PASSED (package $(basename "$package"))"
else
  echo "stage-dotnet: FAILED"
fi
exit "$status"
