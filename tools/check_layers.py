#!/usr/bin/env python3
"""Checks the #include lines of the system's folders and of the virtual PC against the layer rule.

The system's layers, from the bottom up: platform, text, codec, hardware, program. A
file may include its own folder and the folders below it, and the freestanding
standard headers; nothing of the virtual PC, the DOS runtime or the tests, and no
hosted header. The codec is pure: none of its files reaches the platform operations
(platform/platform.h), directly or through another header.

The virtual PC's folders, from the bottom up, are PC_LAYERS; a subfolder is a layer of
its own. A file of the virtual PC may include its own folder, the folders below it and
the system's headers (the register names, tone tables and the platform door it
implements), never a folder above it, the DOS runtime or the tests.

In both, no files may include each other in a ring (a header and its source count as
one module), and no folders either.

Usage: check_layers.py [SOURCE_DIR] | --self-test. Prints FILE:LINE: reason for every offence,
exits 1 when there is one, 0 otherwise.
"""
import pathlib
import re
import sys

LAYERS = ["platform", "text", "codec", "hardware", "program"]
RANK = {folder: rank for rank, folder in enumerate(LAYERS)}
# Headers that a freestanding build has; everything else of the library is hosted.
FREESTANDING = {
    "cstddef", "cstdint", "climits", "cfloat", "cstdarg", "limits", "type_traits",
    "initializer_list", "version", "concepts", "bit", "compare", "new", "utility",
}
# The virtual PC from the bottom up: the host's leaf pieces and PulseAudio under them, the
# machine's core, the chips on its bus, the BIOS, DOS and the modem on the core and the
# chips, the CPU that runs a .COM on the core, the chips, the BIOS and DOS, the station's
# events, and the station that wires them all from the options.
PC_LAYERS = [
    "pc/host", "pc/host/pulse", "pc/host/alsa", "pc/machine", "pc/chips", "pc/bios", "pc/dos", "pc/modem",
    "pc/cpu", "pc/events", "pc/events/mqtt", "pc/station",
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
# Folders whose files must never reach the door to the PC, and that door.
PURE_FOLDERS = {"codec"}
PLATFORM_DOOR = "platform/platform.h"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(path):
    """The module a file belongs to: folder/stem, so x.h and x.cpp are one node."""
    return str(path.with_suffix(""))


def scan(root):
    offences = []
    edges = {}  # module -> {module: (file, line)}
    file_includes = {}  # file -> [(included file, where)]
    scan_system(root, offences, edges, file_includes)
    scan_pc(root, offences, edges)
    offences.extend(find_rings(edges))
    offences.extend(find_folder_rings(edges))
    offences.extend(find_impure(root, file_includes))
    return offences


def source_files(root, folder, recursive):
    base = root / folder
    paths = base.rglob("*") if recursive else base.glob("*")
    return [p for p in sorted(paths) if p.suffix in SOURCE_SUFFIXES and p.is_file()]


def includes_of(root, path):
    rel = path.relative_to(root)
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for number, text in enumerate(lines, start=1):
        match = INCLUDE.match(text)
        if match:
            yield f"{rel}:{number}", match.group(1), match.group(2)


def add_edge(root, edges, rel, name, where):
    target = module_of(pathlib.PurePosixPath(name))
    own = module_of(rel)
    if target != own:
        edges.setdefault(own, {}).setdefault(target, where)


def scan_system(root, offences, edges, file_includes):
    for folder in LAYERS:
        for path in source_files(root, folder, recursive=True):
            rel = path.relative_to(root)
            for where, kind, name in includes_of(root, path):
                if kind == "<":
                    if name not in FREESTANDING:
                        offences.append(f"{where}: includes the hosted header <{name}>")
                    continue
                target_folder = name.split("/", 1)[0]
                if target_folder not in RANK:
                    offences.append(f'{where}: includes "{name}", outside the system\'s layers')
                    continue
                if RANK[target_folder] > RANK[folder]:
                    offences.append(f'{where}: includes "{name}" upward ({folder} is below {target_folder})')
                if not (root / name).is_file():
                    offences.append(f'{where}: includes "{name}", which does not exist')
                    continue
                file_includes.setdefault(str(rel), []).append((name, where))
                add_edge(root, edges, rel, name, where)


def pc_folder_of(name):
    return str(pathlib.PurePosixPath(name).parent)


def scan_pc(root, offences, edges):
    pc_rank = {folder: rank for rank, folder in enumerate(PC_LAYERS)}
    listed = set(PC_LAYERS)
    for path in source_files(root, "pc", recursive=True):
        folder = str(path.parent.relative_to(root))
        if folder not in listed:
            offences.append(f"{path.relative_to(root)}: lies in {folder}/, which is no layer of the virtual PC")
    for folder in PC_LAYERS:
        for path in source_files(root, folder, recursive=False):
            rel = path.relative_to(root)
            for where, kind, name in includes_of(root, path):
                if kind == "<":
                    continue
                top = name.split("/", 1)[0]
                if top in RANK:
                    if not (root / name).is_file():
                        offences.append(f'{where}: includes "{name}", which does not exist')
                    continue
                target_folder = pc_folder_of(name)
                if top != "pc" or target_folder not in pc_rank:
                    offences.append(f'{where}: includes "{name}", outside the virtual PC and the system')
                    continue
                if pc_rank[target_folder] > pc_rank[folder]:
                    offences.append(f'{where}: includes "{name}" upward ({folder} is below {target_folder})')
                if not (root / name).is_file():
                    offences.append(f'{where}: includes "{name}", which does not exist')
                    continue
                add_edge(root, edges, rel, name, where)


def find_impure(root, file_includes):
    """Files of a pure folder that reach the platform door, with the first include on the way."""
    offences = []
    for start in sorted(file_includes):
        if start.split("/", 1)[0] not in PURE_FOLDERS:
            continue
        seen = {start}
        queue = [(start, None)]
        while queue:
            current, first_step = queue.pop(0)
            for name, where in file_includes.get(current, []):
                step = first_step or where
                if name == PLATFORM_DOOR:
                    offences.append(f"{step}: reaches {PLATFORM_DOOR}, but {start.split('/', 1)[0]}/ has no I/O")
                    queue = []
                    break
                if name not in seen:
                    seen.add(name)
                    queue.append((name, step))
    return offences


def find_rings(edges):
    """Every ring of modules, reported once, with the include line of each step."""
    rings = []
    seen_rings = set()
    state = {}  # module -> 1 while on the path, 2 when done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in sorted(edges.get(node, {})):
            if state.get(target) == 1:
                ring = path[path.index(target):]
                key = frozenset(ring)
                if key not in seen_rings:
                    seen_rings.add(key)
                    steps = ring + [target]
                    lines = [edges[a][b] for a, b in zip(steps, steps[1:])]
                    rings.append(f"{lines[0]}: ring of includes: {' -> '.join(steps)} (at {', '.join(lines)})")
            elif state.get(target) is None:
                visit(target)
        path.pop()
        state[node] = 2

    for node in sorted(edges):
        if state.get(node) is None:
            visit(node)
    return rings


def find_folder_rings(edges):
    """Rings of folders: modules of one folder that include another folder, which includes back."""
    folder_edges = {}
    for source, targets in edges.items():
        for target, where in targets.items():
            a, b = pc_folder_of(source), pc_folder_of(target)
            if a != b:
                folder_edges.setdefault(a, {}).setdefault(b, where)
    return [r.replace("ring of includes", "ring of folders") for r in find_rings(folder_edges)]


def self_test():
    """Plants each kind of offence in a scratch tree and expects each to be reported."""
    import tempfile
    planted = {
        "platform/low.h": '#pragma once\n#include "program/top.h"\n',
        "text/hosted.cpp": '#include <cstdint>\n#include <vector>\n',
        "codec/virtual.cpp": '#include "codec/a.h"\n#include "pc/station/machine_api.h"\n',
        "codec/a.h": '#pragma once\n#include "codec/b.h"\n',
        "codec/b.h": '#pragma once\n#include "codec/a.h"\n',
        "program/top.h": "#pragma once\n",
        "platform/platform.h": "#pragma once\n",
        "text/file.h": '#pragma once\n#include "platform/platform.h"\n',
        "codec/io.cpp": '#include "codec/io.h"\n',
        "codec/io.h": '#pragma once\n#include <cstdint>\n#include "text/file.h"\n',
        # The virtual PC: an upward include, a way into the tests, a folder outside the order,
        # and a ring of files that is also one of folders.
        "pc/host/leaf.h": '#pragma once\n#include <vector>\n#include "pc/station/top.h"\n',
        "pc/station/top.h": '#pragma once\n#include "platform/platform.h"\n',
        "pc/chips/chip.h": '#pragma once\n#include "tests/support/helper.h"\n',
        "pc/stray/thing.h": "#pragma once\n",
        "pc/bios/rom.cpp": '#include "pc/dos/services.h"\n',
        "pc/dos/services.h": '#pragma once\n#include "pc/bios/rom.h"\n',
        "pc/bios/rom.h": "#pragma once\n",
    }
    expected = [
        "platform/low.h:2: includes \"program/top.h\" upward",
        "text/hosted.cpp:2: includes the hosted header <vector>",
        "codec/virtual.cpp:2: includes \"pc/station/machine_api.h\", outside",
        "codec/a.h:2: ring of includes: codec/a -> codec/b -> codec/a",
        "codec/io.cpp:1: reaches platform/platform.h",
        "codec/io.h:3: reaches platform/platform.h",
        "pc/host/leaf.h:3: includes \"pc/station/top.h\" upward",
        "pc/chips/chip.h:2: includes \"tests/support/helper.h\", outside",
        "pc/stray/thing.h: lies in pc/stray/",
        "pc/bios/rom.cpp:1: includes \"pc/dos/services.h\" upward",
        "pc/bios/rom.cpp:1: ring of includes: pc/bios/rom -> pc/dos/services -> pc/bios/rom",
        "pc/bios/rom.cpp:1: ring of folders: pc/bios -> pc/dos -> pc/bios",
    ]
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for name, text in planted.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        offences = scan(root)
    missing = [e for e in expected if not any(o.startswith(e) for o in offences)]
    for e in missing:
        print(f"not reported: {e}")
    if len(offences) != len(expected):
        print(f"reported {len(offences)} offences, planted {len(expected)}: {offences}")
        return 1
    return 1 if missing else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    offences = scan(root)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} layer offence(s)")
        return 1
    print("layers: every include points to its own folder or below, no ring of files or folders, the codec without I/O")
    return 0


if __name__ == "__main__":
    sys.exit(main())
