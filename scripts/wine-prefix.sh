# Sourced by the scripts that run Windows programs: making a Wine prefix and
# giving it real fonts. WINEPREFIX names the prefix.

# Wine draws the caption buttons from its Marlett font and the dialogs in
# Tahoma and MS Sans Serif. Debian's fonts-wine puts them under
# /usr/share/wine/fonts, which this Wine does not search, so they are copied
# into the prefix's Fonts folder (once; later calls find them there).
pw_prefix_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  [ -f "$fonts/marlett.ttf" ] && return 0
  if [ ! -f /usr/share/wine/fonts/marlett.ttf ]; then
    echo "fonts-wine is not installed: captions and dialogs will lack their fonts" >&2
    return 0
  fi
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/* "$fonts"/
}

# Creates the prefix (a few seconds) and puts the fonts in.
pw_prefix_new() {
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  pw_prefix_fonts
}

# True once the prefix was made and marked. A 64-bit prefix made before
# Wine's 32-bit part was installed has no 32-bit system DLLs; once that
# part is there, the wine command starts every program through its 32-bit
# loader, which fails in such a prefix ("could not load kernel32.dll").
# Such a prefix is removed, to be made again.
pw_prefix_ready() {
  [ -f "$WINEPREFIX/.pagewisp-ready" ] || return 1
  if [ -x /usr/lib/wine/wine ] && [ "${WINEARCH:-}" != win32 ] &&
     [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "${WINEPREFIX:?}"
    return 1
  fi
}
