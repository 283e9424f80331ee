# Sourced by the scripts that run a command-line host built for another
# platform (cmake/compare-builds.sh, cmake/output-digests.sh):
#   host_runner HOST
# sets the array host_run to what runs HOST here: Wine for a .exe, qemu-user
# with the cross C library of Debian's aarch64 cross compiler for an ARM64
# Linux program (unless this machine is ARM64), nothing otherwise. Fails,
# saying why, when that runner is missing.
host_runner() {
  host_run=()
  case "$1" in
    *.exe)
      local wine=${WINE:-$(command -v wine || command -v wine64 || true)}
      [ -n "$wine" ] || { echo "wine not found (Debian's wine) to run $1" >&2; return 2; }
      host_run=("$wine")
      ;;
    *)
      # An ELF file whose e_machine is 183 (AArch64).
      if [ "$(uname -m)" != aarch64 ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ] &&
        [ "$(od -An -tu2 -j18 -N2 "$1" | tr -d ' ')" = 183 ]; then
        local qemu=${QEMU_AARCH64:-$(command -v qemu-aarch64 || true)}
        [ -n "$qemu" ] || { echo "qemu-aarch64 not found (Debian's qemu-user) to run $1" >&2; return 2; }
        host_run=("$qemu" -L "${AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}")
      fi
      ;;
  esac
}
