# Sourced by the stages that run Windows programs under Wine
# (cmake/stage-cross.sh, cmake/stage-python.sh, cmake/output-digests.sh):
#   wine_session PREFIX
# exports WINEPREFIX=PREFIX and a quiet, display-less Wine, prepares the
# prefix and keeps one wineserver running until the sourcing script exits.
wine_session() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko installer dialogs: the programs are console programs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export DISPLAY=

  # Wine's first start in a new prefix takes several seconds; it happens
  # here, once, rather than inside a test's time limit. wineserver -w waits
  # until that first session has fully ended.
  # A prefix made before 32-bit Wine (wine32) was installed runs 64-bit
  # programs only (a 32-bit one stops with "could not load kernel32.dll"):
  # once wine32 is there, such a prefix is made anew.
  if [ -d /usr/lib/i386-linux-gnu/wine ] && [ -d "$WINEPREFIX/drive_c/windows" ] &&
     [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "== $WINEPREFIX runs no 32-bit program: making it anew"
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  echo "== preparing the Wine prefix"
  # A server left over from an interrupted run would keep -w below waiting.
  wineserver -k >/dev/null 2>&1 || true
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # One persistent wineserver for the whole stage. Left to itself, the server
  # exits a moment after its last client, and a program starting in that
  # moment loses its connection ("wine client error: recvmsg: Connection
  # reset by peer") before it has run a line of its own. The session's helper
  # processes (winedevice and the like) are started here too, with no
  # terminal or pipe: started by a test, they would inherit its output pipe
  # and hold it open for as long as the server lives, and CTest would wait on
  # it until its timeout.
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}
