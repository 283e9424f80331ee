# Sourced by pack.sh and cmake/dotnet-feed.sh (from the top of the source
# tree): the shipped builds, one per platform. Each is optimised (Release),
# its module and host stripped, their debug information in FILE.debug beside
# each (IMGWATERMARK_SPLIT_DEBUG), and its SDK target writes the platform's
# archive and its -debug archive. Every package (the SDK archives, the
# NuGet package, the wheels) takes its modules from these builds.
#
# One line per platform: the NuGet runtime identifier | the build folder |
# the module's file in it | the SDK target | further CMake options. A new
# platform is a line here (and its toolchain file in cmake/).
release_platforms=(
  "linux-x64|build-release|libvelmora-imgwatermark.so|sdk-tarball|-DCMAKE_INSTALL_LIBDIR=lib"
  "linux-arm64|build-arm64-release|libvelmora-imgwatermark.so|sdk-tarball|-DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake"
  "win-x64|build-win-release|velmora-imgwatermark.dll|sdk-zip|-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake"
  "win-x86|build-win32-release|velmora-imgwatermark.dll|sdk-zip|-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake"
)

# release_build LINE [JOBS]: configures and builds one platform (a line of
# release_platforms) and its SDK archives.
release_build() {
  local rid dir module target options
  IFS='|' read -r rid dir module target options <<<"$1"
  echo "== building $dir ($rid, Release, stripped) and its SDK archives"
  # shellcheck disable=SC2086 # the options are words
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DIMGWATERMARK_SPLIT_DEBUG=ON -DIMGWATERMARK_BUILD_TESTS=OFF \
    --no-warn-unused-cli $options >/dev/null &&
    cmake --build "$dir" -j"${2:-2}" --target "$target" >/dev/null
}

# release_module LINE: the module's real file (not a link) in that build.
release_module() {
  local rid dir module rest
  IFS='|' read -r rid dir module rest <<<"$1"
  readlink -f "$dir/$module"
}

# release_rid LINE: the platform's NuGet runtime identifier.
release_rid() { echo "${1%%|*}"; }

# release_dir LINE: the platform's build folder.
release_dir() {
  local rid dir rest
  IFS='|' read -r rid dir rest <<<"$1"
  echo "$dir"
}
