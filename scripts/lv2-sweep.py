#!/usr/bin/env python3
"""Renders every installed LV2 effect through OSKAVERA, in a mono and in a stereo band, and counts
what ran, what OSKAVERA refused and why, and what crashed or hung. Not part of the tests: it takes
a good while (two renders per plug-in) and its result depends on the LV2 packages installed.

    python3 scripts/lv2-sweep.py --render build/release/tools/render/oskavera-render \
        --plugin build/release/src/OSKAVERA_artefacts/Release/VST3/OSKAVERA.vst3 --out /tmp/sweep

Writes OUT/results.tsv (uri, shape, width, outcome, detail) and prints the counts. Needs lilv-utils
(lv2ls, lv2info). OSKAVERA reads the plug-in list of the HOME it runs with: give it the HOME of a
scan of the same folders to see what the scan's blacklist keeps out.
"""

import argparse
import collections
import concurrent.futures
import math
import os
import re
import struct
import subprocess
import sys
import wave

AUDIO = "http://lv2plug.in/ns/lv2core#AudioPort"
INPUT = "http://lv2plug.in/ns/lv2core#InputPort"
OUTPUT = "http://lv2plug.in/ns/lv2core#OutputPort"


def ports_of(uri):
    """Audio inputs and outputs of the plug-in, as lv2info lists its ports."""
    text = subprocess.run(["lv2info", uri], capture_output=True, text=True).stdout
    ins = outs = 0
    for block in re.split(r"\n\s*Port \d+:\n", text)[1:]:
        types = re.findall(r"(http://lv2plug\.in/ns/lv2core#\w+)", block.split("Symbol:")[0])
        if AUDIO in types:
            ins += INPUT in types
            outs += OUTPUT in types
    return ins, outs


def write_signal(path, channels, rate=48000, seconds=1.0):
    """A second of noise, a tone and silence, in 16-bit WAV."""
    frames = int(rate * seconds)
    state = 12345
    data = bytearray()
    for i in range(frames):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (state / 0x7FFFFFFF - 0.5) * 0.4
        value = noise + 0.3 * math.sin(2 * math.pi * 440 * i / rate) if i < frames * 3 // 4 else 0.0
        sample = struct.pack("<h", int(max(-1.0, min(1.0, value)) * 32000))
        data += sample * channels
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(data))


def peak_of(path):
    """Largest absolute sample of a 32-bit float WAV, or None when unreadable or not finite."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
        at = raw.find(b"data")
        if at < 0:
            return None
        body = raw[at + 8:]
        count = len(body) // 4
        values = struct.unpack("<%df" % count, body[:count * 4])
        peak = 0.0
        for v in values:
            if not math.isfinite(v):
                return float("inf")
            peak = max(peak, abs(v))
        return peak
    except (OSError, struct.error):
        return None


def render(args, uri, width, index):
    stem = os.path.join(args.out, "r%04d-%s" % (index, width))
    command = [args.render, "--plugin", args.plugin, "--in", os.path.join(args.out, width + ".wav"),
               "--out", stem + ".wav", "--bits", "32", "--save-state", stem + ".xml",
               "--slot", "1:0=lv2:" + uri]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        return "hung", ""
    if done.returncode < 0 or done.returncode >= 128:
        return "crashed", "signal %d" % (-done.returncode if done.returncode < 0 else done.returncode - 128)
    if done.returncode != 0:
        return "error", done.stderr.strip().splitlines()[-1] if done.stderr.strip() else str(done.returncode)
    state = open(stem + ".xml", encoding="utf-8", errors="replace").read() if os.path.exists(stem + ".xml") else ""
    reason = re.search(r'unavailable="([^"]+)"', state)
    peak = peak_of(stem + ".wav")
    for leftover in (stem + ".xml", stem + ".wav"):
        if os.path.exists(leftover):
            os.remove(leftover)
    if reason:
        code = reason.group(1)
        if code == "cannot-load" and uri in args.blacklisted:
            code = "blacklisted by the scan"
        return "refused", code
    if peak is None:
        return "error", "no output"
    if not math.isfinite(peak) or peak > 1000:
        return "ran", "wild output (peak %g)" % peak
    return "ran", "peak %.3g" % peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--out", default="/tmp/lv2-sweep")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--only", default="", help="a regular expression the URIs must match")
    args = parser.parse_args()
    # OSKAVERA creates nothing that its scan put on the blacklist: with HOME pointing where a scan wrote
    # its list file, those plug-ins are counted apart.
    listed = os.path.join(os.environ.get("HOME", ""), "Vallecorinto", "Oskavera-plugins.xml")
    text = open(listed, encoding="utf-8", errors="replace").read() if os.path.exists(listed) else ""
    args.blacklisted = set(re.findall(r'<BLACKLISTED id="([^"]+)"', text))
    os.makedirs(args.out, exist_ok=True)
    write_signal(os.path.join(args.out, "mono.wav"), 1)
    write_signal(os.path.join(args.out, "stereo.wav"), 2)

    uris = [u for u in subprocess.run(["lv2ls"], capture_output=True, text=True).stdout.split() if re.search(args.only, u)]
    shapes = {u: ports_of(u) for u in uris}
    effects = [u for u in uris if shapes[u][0] > 0 and shapes[u][1] > 0]
    jobs = [(u, w) for u in effects for w in ("mono", "stereo")]

    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(render, args, u, w, i): (u, w) for i, (u, w) in enumerate(jobs)}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()

    with open(os.path.join(args.out, "results.tsv"), "w", encoding="utf-8") as table:
        for (u, w) in jobs:
            outcome, detail = results[(u, w)]
            ins, outs = shapes[u]
            table.write("%s\t%d-in/%d-out\t%s\t%s\t%s\n" % (u, ins, outs, w, outcome, detail))

    print("%d LV2 URIs, %d with audio in and out" % (len(uris), len(effects)))
    for width in ("mono", "stereo"):
        counts = collections.Counter()
        for u in effects:
            outcome, detail = results[(u, width)]
            counts[outcome if outcome != "refused" else "refused: " + detail] += 1
        print("%s band: " % width + ", ".join("%s %d" % (k, v) for k, v in sorted(counts.items())))
    one = [u for u in effects if shapes[u] == (1, 1)]
    print("one-in/one-out plug-ins: %d; ran in a stereo band: %d, in a mono band: %d" % (
        len(one), sum(results[(u, "stereo")][0] == "ran" for u in one), sum(results[(u, "mono")][0] == "ran" for u in one)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
