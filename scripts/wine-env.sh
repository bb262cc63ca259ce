# Sourced by the scripts that run Windows programs: a private, headless
# Wine prefix under build/. PW_WINE_ARCH=win32 selects the 32-bit tree's
# prefix instead, a 32-bit Windows of its own (made with WINEARCH=win32), so
# the 32-bit programs run as on a 32-bit system and their suite has a server
# of its own beside the 64-bit one.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${PW_WINE_ARCH:-}" = win32 ]; then
  export WINEARCH=win32
  export WINEPREFIX="${PW_WINEPREFIX:-$root/build/wineprefix32}"
else
  unset WINEARCH  # one left by the 32-bit prefix's setup would refuse this one
  export WINEPREFIX="${PW_WINEPREFIX:-$root/build/wineprefix}"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
source "$root/scripts/wine-prefix.sh"

# Creates the prefix on first use and selects the null graphics driver.
pw_wine_prefix() {
  if ! pw_prefix_ready; then
    pw_prefix_new
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # The first window creation can fail while the prefix is still settling.
    wineserver -w
    touch "$WINEPREFIX/.pagewisp-ready"
  fi
  pw_prefix_fonts
}

# Starts one persistent server for a run of many programs and brings up
# Wine's background services with their output detached: a service started
# by the first test would otherwise keep CTest's output pipe open.
pw_wine_start() {
  pw_wine_prefix
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

pw_wine_stop() {
  wineserver -k 2>/dev/null || true
}
