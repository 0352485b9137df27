#!/usr/bin/env python3
"""Checks that the rooms of src/ stand on one another as docs/architecture.md says: every
#include "<room>/..." in a room, and every osv_<room> that src/CMakeLists.txt links a room with,
names the room itself or one it stands on (directly or through others), and no room stands on
itself through others. Prints each offence."""
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
table = re.findall(r"^\| `(\w+)` \| ([^|]*) \|$", (top / "docs/architecture.md").read_text(), re.M)
direct = {room: set(re.findall(r"[a-z]+", below)) for room, below in table}
rooms = set(direct)
for room in direct:
    direct[room] &= rooms  # "nothing (no JUCE)", "JUCE" name no room


def below(room, seen=()):
    found = set()
    for lower in direct[room]:
        if lower in seen:
            continue
        found |= {lower} | below(lower, seen + (room,))
    return found


faults = []
for room in sorted(rooms):
    reach = below(room)
    if room in reach:
        faults.append(f"{room} stands on itself through {sorted(direct[room])}")
    folder = top / "src" / room
    if not folder.is_dir():
        faults.append(f"src/{room} is in the table but not in src/")
        continue
    for source in sorted(folder.iterdir()):
        if source.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(source.read_text().splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"(\w+)/', line)
            if match and match.group(1) in rooms and match.group(1) != room and match.group(1) not in reach:
                faults.append(f"{source.relative_to(top)}:{number}: {room} includes {match.group(1)}/, "
                              f"which it does not stand on")

for room, links in re.findall(r"^osv_room\((\w+)([^)]*)\)", (top / "src/CMakeLists.txt").read_text(), re.M):
    if room not in rooms:
        faults.append(f"src/CMakeLists.txt builds osv_{room}, which is not in the table")
        continue
    for lower in re.findall(r"osv_(\w+)", links):
        if lower in rooms and lower not in below(room):
            faults.append(f"src/CMakeLists.txt links osv_{room} with osv_{lower}, which it does not stand on")

for folder in sorted((top / "src").iterdir()):
    if folder.is_dir() and folder.name not in rooms and folder.name != "scanner":
        faults.append(f"src/{folder.name} is not in the table of docs/architecture.md")

print("\n".join(faults) if faults else f"{len(rooms)} rooms, every include points down")
sys.exit(1 if faults else 0)
