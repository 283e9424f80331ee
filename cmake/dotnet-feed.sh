# Sourced by cmake/stage-dotnet.sh and bench/dotnet/run.sh (from the top of
# the source tree): builds the tested build's host and sample maker (build/)
# and the shipped modules (cmake/release-builds.sh), packs the NuGet package
# from the latter into a local folder as pack.sh does, and writes a
# nuget.config that finds it there.
#   dotnet_feed OUT [JOBS]
# Afterwards: $OUT/dist/Velmora.ImgWatermark.<version>.nupkg and .snupkg,
# $OUT/nuget.config (that folder first, then the usual registry), and the
# variables dotnet_feed_package, dotnet_feed_linux_so,
# dotnet_feed_linux_arm64_so, dotnet_feed_windows_dll and
# dotnet_feed_windows_x86_dll (the modules packed). Packages are restored into
# $NUGET_PACKAGES=build/dotnet/packages, not the user's cache, and the
# package itself is removed from there first, so a stale copy of the same
# version is never used.
source cmake/release-builds.sh

dotnet_feed() {
  local out=$1 jobs=${2:-2}
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  export NUGET_PACKAGES="$PWD/build/dotnet/packages"

  echo "== building the C host and the sample maker (build/)"
  cmake -S . -B build >/dev/null || return 1
  cmake --build build -j"$jobs" --target imgwatermark make_sample || return 1
  local platform modules=()
  for platform in "${release_platforms[@]}"; do
    release_build "$platform" "$jobs" || return 1
    modules+=("$(release_rid "$platform")=$(release_module "$platform")")
    case "$(release_rid "$platform")" in
      linux-x64) dotnet_feed_linux_so=$(release_module "$platform") ;;
      linux-arm64) dotnet_feed_linux_arm64_so=$(release_module "$platform") ;;
      win-x64) dotnet_feed_windows_dll=$(release_module "$platform") ;;
      win-x86) dotnet_feed_windows_x86_dll=$(release_module "$platform") ;;
    esac
  done

  echo "== packing"
  rm -rf "$out/dist" "$NUGET_PACKAGES/velmora.imgwatermark"
  dotnet_feed_package=$(bash bindings/csharp/pack-nuget.sh "$out/dist" "${modules[@]}" | tail -n 1) || return 1
  echo "$dotnet_feed_package"
  cat >"$out/nuget.config" <<CONFIG
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="velmora-local" value="$out/dist" />
    <add key="nuget.org" value="https://api.nuget.org/v3/index.json" />
  </packageSources>
</configuration>
CONFIG
}
