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
