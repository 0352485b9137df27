#!/usr/bin/env bash
# Runs the benchmarks of an existing Release build (configured with -DOSV_BUILD_BENCH=ON) and prints
# their tables: wall-clock timing first, then instruction counts under callgrind, which stay stable on
# a loaded machine where the timings do not. Builds nothing.
#
#   bench/run.sh [BUILD_DIR] [--timing-only | --instructions-only]
#
# BUILD_DIR defaults to ./build. Needs valgrind for the instruction counts, and Debian's
# lsp-plugins-lv2 for the split comparison.
set -euo pipefail

build=build
mode=all
for arg in "$@"; do
  case "$arg" in
    --timing-only) mode=timing ;;
    --instructions-only) mode=instructions ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) build="$arg" ;;
  esac
done

zero="$build/bench/zero/osv_bench_zero"
processor="$build/bench/processor/osv_bench_processor"
spectrum="$build/bench/spectrum/osv_bench_spectrum"
editor="$build/bench/editor/osv_bench_editor"
manager="$build/bench/osv_bench_manager"
if [[ ! -x "$zero" && ! -x "$processor" && ! -x "$spectrum" && ! -x "$editor" ]]; then
  echo "no benchmarks in $build: configure it with -DCMAKE_BUILD_TYPE=Release -DOSV_BUILD_BENCH=ON and build" \
       "osv_bench_zero, osv_bench_processor, osv_bench_spectrum and osv_bench_editor first" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The processor benchmark loads VST3 fixtures through JUCE: keep its settings away from the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

heading() { printf '\n==== %s ====\n\n' "$1"; }

# callgrind NAME BINARY [callgrind options...]: runs BINARY --instructions under callgrind and
# prints the table it makes from the profile parts.
callgrind() {
  local name="$1" binary="$2"; shift 2
  local out="$work/$name"
  mkdir -p "$out"
  if ! valgrind --tool=callgrind --instr-atstart=no "$@" --callgrind-out-file="$out/cg.%p" \
       "$binary" --instructions >"$out/log" 2>&1; then
    echo "callgrind run of $binary failed:" >&2
    tail -20 "$out/log" >&2
    return 1
  fi
  "$binary" --instruction-table "$out"/cg.*
}

status=0
if [[ "$mode" != instructions ]]; then
  printf 'Load while timing: %s\n' "$(uptime)"
  echo "(wall-clock figures on a shared machine move with the load; the instruction counts below do not)"
  if [[ -x "$zero" ]]; then
    heading "Zero-latency split against LSP: time"
    "$zero" --passes 60 || status=1
  fi
  if [[ -x "$processor" ]]; then
    heading "Whole processor: time"
    "$processor" || status=1
  fi
  if [[ -x "$spectrum" ]]; then
    heading "Spectrum view, update plus paint: time"
    "$spectrum" || status=1
  fi
  if [[ -x "$editor" ]]; then
    heading "Editor window, full repaint and timer tick: time"
    "$editor" || status=1
  fi
  if [[ -x "$editor" ]] && command -v xvfb-run >/dev/null; then
    heading "Editor open on an X display, nothing changing and noise playing: CPU of the process"
    xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" "$editor" --idle 5 || status=1
  fi
  if [[ -x "$manager" ]]; then
    heading "Plug-in manager with 5,000 plug-ins, keystroke and scan step: time"
    "$manager" || status=1
  fi
fi

if [[ "$mode" != timing ]]; then
  if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed: no instruction counts" >&2
    exit 1
  fi
  if [[ -x "$zero" ]]; then
    heading "Zero-latency split against LSP: instructions (callgrind)"
    callgrind zero "$zero" || status=1
  fi
  if [[ -x "$processor" ]]; then
    heading "Whole processor: instructions (callgrind)"
    callgrind processor "$processor" --collect-atstart=no || status=1
  fi
  if [[ -x "$spectrum" ]]; then
    heading "Spectrum view, update plus paint: instructions (callgrind)"
    callgrind spectrum "$spectrum" --collect-atstart=no || status=1
  fi
  if [[ -x "$editor" ]]; then
    heading "Editor window, full repaint, spectrum frame and timer tick: instructions (callgrind)"
    callgrind editor "$editor" --collect-atstart=no || status=1
  fi
fi
exit $status
