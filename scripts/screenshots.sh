#!/usr/bin/env bash
# Makes the README's pictures: builds OSKAVERA.vst3 and the screenshot host in
# Release (in build/screenshots, or OSV_SCREENSHOT_DIR), then, under a virtual X display of its own,
# hosts the built bundle as a DAW does with a 5-band session and a test signal playing, and writes
#   docs/oskavera-en.png   English, the built-in theme
#   docs/oskavera-es.png   Spanish, a custom theme, linear phase
# Each run gets a fresh temporary HOME for the preferences, the theme and the plug-in list; the
# user's own files are never read or written. Not part of the test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSV_SCREENSHOT_DIR:-$top/build/screenshots}

bash "$top/scripts/deps.sh"
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=$top

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSV_BUILD_TESTS=ON -DOSV_BUILD_PLUGIN=ON
cmake --build "$build" --target osv_screenshots -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$top/docs"

# shoot NAME ARGS...: one picture, in a home of its own, on a display of its own.
shoot() {
  local name="$1"; shift
  local home="$work/$name"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    "$build/tools/screenshots/osv_screenshots" --home "$home" --out "$top/docs/oskavera-$name.png" "$@"
}

shoot en --lang en
shoot es --lang es --theme --linear
