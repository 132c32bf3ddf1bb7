#!/usr/bin/env python3
"""Holds every #include "..." under src/ to the folder graph the build
declares: a file may include its own folder and the folders its library
names in `setup_folder(FOLDER USES ...)` (cmake/folders.cmake and the system
folders' lines), and those uses form no loop. Prints each breach and exits 1."""
import pathlib
import re
import sys

DECLARATION = re.compile(r"^\s*setup_folder\(([^)]*)\)", re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def declared_graph(root):
    graph = {}
    for cmake_file in [root / "CMakeLists.txt", *sorted((root / "cmake").glob("*.cmake"))]:
        for match in DECLARATION.finditer(cmake_file.read_text()):
            words = match.group(1).split()
            if not words or words[0].startswith("$"):
                continue  # the function's own definition
            folder, uses, section = words[0], set(), None
            for word in words[1:]:
                if word in ("USES", "SOURCES"):
                    section = word
                elif section == "USES":
                    uses.add(word)
            graph[folder] = uses
    return graph


def cycle_from(folder, graph, path=()):
    """The first loop of uses reached from `folder`, or None."""
    if folder in path:
        return path[path.index(folder):] + (folder,)
    for used in sorted(graph.get(folder, ())):
        loop = cycle_from(used, graph, path + (folder,))
        if loop:
            return loop
    return None


def breaches(root, graph):
    for folder, uses in sorted(graph.items()):
        for used in sorted(uses - graph.keys()):
            yield f"{folder} uses {used}, which has no library"
        loop = cycle_from(folder, graph)
        if loop:
            yield "a loop of folders: " + " -> ".join(loop)
            return
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        folder = path.parent.relative_to(src).as_posix()
        if folder not in graph:
            yield f"{path.relative_to(root)}: its folder {folder} has no library (setup_folder)"
            continue
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = pathlib.PurePosixPath(included).parent.as_posix()
            if target in (".", folder) or target in graph[folder]:
                continue
            yield f"{path.relative_to(root)}: includes {included}, but {folder} does not use {target}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    graph = declared_graph(root)
    found = list(breaches(root, graph))
    for line in found:
        print(line)
    print(f"{len(graph)} folders, {len(found)} breaches of their graph")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
