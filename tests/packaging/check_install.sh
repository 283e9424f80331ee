#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks it as a customer would use
# it (check_prefix.sh).
#   check_install.sh BUILD_DIR SOURCE_DIR LIBDIR WORK_DIR CC MAKE_SAMPLE PIXEL_CHECK VERSION
set -euo pipefail
[ $# -eq 8 ] || { echo "usage: check_install.sh BUILD_DIR SOURCE_DIR LIBDIR WORK_DIR CC MAKE_SAMPLE PIXEL_CHECK VERSION" >&2; exit 2; }
build=$1 work=$4
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
exec bash "$(dirname "$0")/check_prefix.sh" "$work/prefix" "${@:2}"
