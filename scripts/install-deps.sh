#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, without asking.
# Packages already present are skipped, so a warm machine pays nothing.
# Wine's 32-bit part (wine32:i386), which the 32-bit tree's tests need,
# comes from Debian's i386 architecture, added first when it is missing.
set -euo pipefail

packages=(
  cmake make g++ clang
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine64 wine32:i386
  xvfb xdotool imagemagick x11-utils fonts-wine
  googletest
  libgif-dev libgumbo-dev curl
  python3
  nginx apache2 lighttpd
)

# The web servers are for the tests, which start instances of their own on
# loopback ports: none of them may run as a system service, nor start at
# boot, because of this install.
services=(nginx:nginx apache2:apache2 apache-htcacheclean:apache2 lighttpd:lighttpd)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "installing without questions (after adding the i386 architecture): ${missing[*]}"
  $sudo dpkg --add-architecture i386
else
  echo "installing without questions: ${missing[*]}"
fi
$sudo apt-get update -q || true

# While the packages install, a policy that refuses every service start
# (the packages' scripts ask invoke-rc.d, which honours it). One that is
# there already is left as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by install-deps.sh while it installs packages.\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

# The packages enable their services for boot even when the start was
# refused: undo that for the services this install brought, and stop any
# that started all the same (under a policy of another kind).
for entry in "${services[@]}"; do
  service="${entry%%:*}" package="${entry#*:}"
  [[ " ${missing[*]} " == *" $package "* ]] || continue
  if command -v deb-systemd-helper >/dev/null && [ -e "/lib/systemd/system/$service.service" ]; then
    $sudo deb-systemd-helper disable "$service.service" >/dev/null 2>&1 || true
  fi
  [ -e "/etc/init.d/$service" ] || continue
  $sudo update-rc.d "$service" disable >/dev/null 2>&1 || true
  if [ -d /run/systemd/system ]; then
    $sudo systemctl stop "$service" >/dev/null 2>&1 || true
  else
    $sudo "/etc/init.d/$service" stop >/dev/null 2>&1 || true
  fi
done
