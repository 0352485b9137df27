#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this Debian 12 machine lacks;
# extra package names may be given as arguments.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config ccache git
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  zlib1g-dev libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev
  libgtest-dev googletest libbenchmark-dev
  xvfb xauth fonts-dejavu-core fontconfig
  x11-apps imagemagick xdotool openbox
  clang libclang-rt-14-dev
  locales
  lsp-plugins-lv2 swh-lv2 fomp
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run part of the suite under a numeric locale with a decimal comma, as some hosts do.
if ! locale -a 2>/dev/null | grep -qi '^es_ES\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i es_ES -c -f UTF-8 es_ES.UTF-8 || true
fi
