#!/usr/bin/env bash
# Installs what is missing, builds OSKAVERA in Release, installs OSKAVERA.vst3 into ~/.vst3/ and
# renders the built-in test signal through the installed plug-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSV_BUILD_DIR:-$top/build/release}

bash "$top/scripts/deps.sh"
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=$top

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSV_BUILD_TESTS=OFF
cmake --build "$build" --target OSKAVERA_VST3 oskavera-render -j "$(nproc)"

bundle=$(find "$build/src/OSKAVERA_artefacts/Release/VST3" -maxdepth 1 -name 'OSKAVERA.vst3' | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/OSKAVERA.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/OSKAVERA.vst3"

"$build/tools/render/oskavera-render" --out "$top/build/oskavera-render.wav"
