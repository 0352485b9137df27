#!/usr/bin/env bash
# Installs what the benchmarks need, builds them in Release with the product's own flags and prints
# every table: the zero-latency split against LSP's crossover, the whole processor, the partitioned
# convolver against FFTW3 and JUCE, the linear-phase split, ABORT of a scan stuck in a plug-in, one
# frame of the spectrum view (update plus paint), and a full repaint and a timer tick of the whole
# editor window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSV_BENCH_DIR:-$top/build/bench}

bash "$top/scripts/deps.sh" liblilv-dev lsp-plugins-lv2 libfftw3-dev valgrind
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=$top

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSV_BUILD_TESTS=ON -DOSV_BUILD_PLUGIN=OFF -DOSV_BUILD_BENCH=ON
cmake --build "$build" --target osv_fixtures osv_bench_zero osv_bench_processor osv_bench_linear osv_bench_abort osv_bench_spectrum osv_bench_editor osv_bench_manager -j "$(nproc)"

bash "$top/bench/run.sh" "$build"
bash "$top/bench/linear/run.sh" "$build"
"$build/bench/library/osv_bench_abort"
