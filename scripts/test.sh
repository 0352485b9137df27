#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests in Release and runs the whole suite;
# then builds the real-time session test under ThreadSanitizer and runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSV_BUILD_DIR:-$top/build/test}
tsan=${OSV_TSAN_DIR:-$top/build/tsan}
jobs=$(nproc)

bash "$top/scripts/deps.sh"
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=$top

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSV_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSV_BUILD_TESTS=ON \
  -DOSV_BUILD_PLUGIN=OFF -DOSV_TSAN=ON
cmake --build "$tsan" --target test_realtime_tsan -j "$jobs"

status=0
ctest --test-dir "$build" --output-on-failure -j 2 || status=1
ctest --test-dir "$tsan" --output-on-failure -R tsan || status=1
exit $status
