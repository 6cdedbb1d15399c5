#!/usr/bin/env python3
"""Keeps the station's CMake targets a one-way graph.

Usage: scripts/check_layers.py BUILD_DIR

A room is a source folder with a CMakeLists.txt that adds a library or an
executable; every source file belongs to the target that lists it. A header
belongs to the target listing its own .cpp (foo.h -> foo.cpp), else the one
listing the folder's foo_*.cpp (event_handler.h -> event_handler_sdl.cpp), else
to the first library of its folder; a header without a .cpp serves every target
of its own folder. The script reads the quoted and angled
#include lines of our own sources and fails, naming file and include, when
  - a file includes a header of a target that its own target does not link
    (directly: a target links what its sources include),
  - a target links one of ours whose headers none of its files include,
  - two rooms include each other, directly or round a circle,
  - a file of app/workspace/ includes the screen manager or a screen header,
  - a file of measuring/operations/ but run_context.* includes app_workspace.h,
  - the link graph that `cmake --graphviz` draws has a cycle.
"""
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders of the program and its libraries; tests and benchmarks sit on top of everything.
SOURCE_TREES = ["app", "db", "gui", "hx711", "input", "measuring", "sim", "spi"]
# Where angled includes of our own headers are found besides the source root.
INCLUDE_ROOTS = ["", "hx711/include"]
TARGET_CALL = re.compile(r"add_(library|executable)\(\s*([\w.:-]+)([^)]*)\)", re.S)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
# The workspace reaches the screens only through the interface they implement.
WORKSPACE, SCREENS, SCREEN_MANAGER = "app/workspace", "gui", "gui/widgets/screen_manager.h"
# The operations reach the workspace only through the context their entry functions build.
OPERATIONS, OPERATIONS_DOOR = "measuring/operations", "measuring/operations/run_context"
WORKSPACE_HEADER = "app/workspace/app_workspace.h"
EDGE = re.compile(r"//\s*(\S+)\s*->\s*(\S+)\s*$")


def read_rooms():
    """room folder -> first library (else first program); source path -> target."""
    room_library, file_target = {}, {}
    for tree in SOURCE_TREES:
        for folder, dirs, _ in os.walk(os.path.join(ROOT, tree)):
            dirs.sort()
            lists = os.path.join(folder, "CMakeLists.txt")
            if not os.path.exists(lists):
                continue
            room = os.path.relpath(folder, ROOT)
            with open(lists) as f:
                text = re.sub(r"#.*", "", f.read())
            calls = [c for c in TARGET_CALL.findall(text) if "ALIAS" not in c[2].split()]

            # A compiled library first, else a library of headers only, else a program.
            def rank(call):
                kind, _, args = call
                return 0 if kind == "library" and "INTERFACE" not in args.split() else 1 if kind == "library" else 2

            if calls:
                room_library[room] = min(calls, key=rank)[1]
            for _, name, args in calls:
                for token in args.split():
                    if token.endswith((".c", ".cpp")):
                        file_target[os.path.join(room, token)] = name
    return room_library, file_target


def room_of(path, rooms):
    folder = os.path.dirname(path)
    while folder and folder not in rooms:
        folder = os.path.dirname(folder)
    return folder or None


def owner(path, rooms, file_target):
    """Target a source or header belongs to; a folder may hold more than one."""
    if path in file_target:
        return file_target[path]
    stem = os.path.splitext(path)[0]
    for ext in (".cpp", ".c"):
        if stem + ext in file_target:
            return file_target[stem + ext]
    siblings = {file_target[p] for p in file_target if p.startswith(stem + "_")}
    if len(siblings) == 1:
        return siblings.pop()
    return rooms[room_of(path, rooms)]


def resolve(include):
    for base in INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def read_links(build_dir):
    """target -> targets it links directly, from cmake --graphviz."""
    links = defaultdict(set)
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, "targets.dot")
        subprocess.run(["cmake", f"--graphviz={dot}", build_dir], check=True, stdout=subprocess.DEVNULL)
        with open(dot) as f:
            for line in f:
                match = EDGE.search(line)
                if match:
                    links[match.group(1)].add(match.group(2))
    return links


def cycles(graph):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build_dir = os.path.abspath(sys.argv[1])
    rooms, file_target = read_rooms()
    links = read_links(build_dir)
    failures = []
    room_edges = defaultdict(lambda: defaultdict(list))  # room -> room -> ["file: include"]
    used = defaultdict(set)  # target -> our targets whose headers its files include

    for tree in SOURCE_TREES:
        for folder, dirs, files in os.walk(os.path.join(ROOT, tree)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".c", ".h.in")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), ROOT)
                room = room_of(path, rooms)
                if room is None:
                    continue
                target = owner(path, rooms, file_target)
                with open(os.path.join(ROOT, path), errors="replace") as f:
                    includes = INCLUDE_LINE.findall(f.read())
                for include in includes:
                    header = resolve(include)
                    other_room = room_of(header, rooms) if header else None
                    if other_room is None:
                        continue
                    other = owner(header, rooms, file_target)
                    used[target].add(other)
                    if room == WORKSPACE and (header == SCREEN_MANAGER or other_room == SCREENS):
                        failures.append(f'{path}: #include "{include}": the workspace asks the screens only through screen_changes')
                    if room == OPERATIONS and header == WORKSPACE_HEADER and os.path.splitext(path)[0] != OPERATIONS_DOOR:
                        failures.append(f'{path}: #include "{include}": the operations reach the workspace only through run_context')
                    header_only = os.path.splitext(header)[0] + ".cpp" not in file_target
                    if other_room == room and header_only:
                        continue  # a header-only file serves every target of its room
                    if other != target and other not in links.get(target, ()):
                        failures.append(f'{path}: #include "{include}": {target} does not link {other}')
                    if other_room != room:
                        room_edges[room][other_room].append(f'{path}: #include "{include}"')

    for component in cycles({room: set(edges) for room, edges in room_edges.items()}):
        members = set(component)
        failures.append("rooms include each other round a circle: " + ", ".join(f"{r}/" for r in component))
        for room in component:
            for other in sorted(set(room_edges[room]) & members):
                failures.append(f"  {room_edges[room][other][0]}  ({room}/ -> {other}/)")

    ours = set(rooms.values()) | set(file_target.values())
    own_links = {t: {d for d in links.get(t, ()) if d in ours} for t in ours}
    for target in sorted(ours):
        for unused in sorted(own_links[target] - used[target]):
            failures.append(f"{target} links {unused} but includes none of its headers")
    for component in cycles(own_links):
        failures.append("targets link each other round a circle: " + ", ".join(component))

    for line in failures:
        print(f"check_layers.py - {line}")
    if failures:
        sys.exit(1)
    print(f"check_layers.py - {len(rooms)} rooms, one-way")


if __name__ == "__main__":
    main()
