#!/usr/bin/env python3
"""Fails when a source in src/ includes a module above its own.

The layers, lowest first; the modules of one layer stand side by side and
include each other only along the edges listed in SIDEWAYS. A file belongs to
the first folder below src/ (everything under src/shell/ is the shell, tools/
and generator/ folders count with their module); an include names its module
by its first path component. Includes of folders that are not modules (the
generated varnis/ headers, libraries) are not edges.
"""

import pathlib
import re
import sys

LAYERS = [
    {"core"},
    {"platform"},
    {"manifest", "settings", "account", "cdn", "mock_http"},
    {"installer"},
    {"app"},
    {"shell"},
    {"main"},
]

# Edges inside one layer, each pointing down: settings moves a game by its
# manifest's files, the local content server answers at a content address.
SIDEWAYS = {
    ("settings", "manifest"),
    ("mock_http", "cdn"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}


def rank_of(module):
    for rank, layer in enumerate(LAYERS):
        if module in layer:
            return rank
    return None


def sideways_cycle():
    """A cycle among the allowed sideways edges would make them no order."""
    graph = {}
    for low, high in SIDEWAYS:
        graph.setdefault(low, set()).add(high)

    def reaches(start, goal, seen):
        for nxt in graph.get(start, ()):
            if nxt == goal or (nxt not in seen and reaches(nxt, goal, seen | {nxt})):
                return True
        return False

    return sorted(m for m in graph if reaches(m, m, {m}))


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    modules = {p.name for p in src.iterdir() if p.is_dir()}
    failures = []

    for module in sorted(modules - set().union(*LAYERS)):
        failures.append(f"src/{module}: a module without a layer")
    cycle = sideways_cycle()
    if cycle:
        failures.append("sideways edges form a cycle through " + ", ".join(cycle))

    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = path.relative_to(root)
        owner = relative.parts[1]
        owner_rank = rank_of(owner)
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target not in modules:
                continue
            target_rank = rank_of(target)
            if target == owner or owner_rank is None or target_rank is None:
                continue
            if target_rank < owner_rank:
                continue
            if target_rank == owner_rank and (owner, target) in SIDEWAYS:
                continue
            failures.append(f"{relative}:{number}: {owner} -> {target} ({line.strip()})")

    if failures:
        print("Includes that point up the layers:", file=sys.stderr)
        for failure in failures:
            print("  " + failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
