#!/usr/bin/env python3
"""Checks the layering of the build: every link arrow of the CMake graph and every project include must go
where the layers allow (CONTRIBUTING.md, "Layers").

    check_layers.py SOURCE_DIR BUILD_DIR

BUILD_DIR/layers/targets.txt, written at configure time, gives each target's folder, whether it is test code,
and the targets it was made to depend on; the link arrows come from `cmake --graphviz`. Prints one line per
forbidden arrow and exits 1 when there is any."""
import os
import re
import subprocess
import sys
import tempfile

BOTTOM = ("mrc", "protocol", "platform")
# The COM interface tables and the shared image header that the plug-in and the K2 server both speak: records
# of two programs, so they stand below both.
SHARED_RECORDS = ("plugin/interfaces",)
# What each program test-support library beside testsupport serves.
TEST_SUPPORT_SERVES = {"talmera4": "talmera4/core", "camserver": "camserver/common", "de20": "camserver/de20",
                       "wx": "platform/wx"}
PROGRAMS = ("tools", "talmera4", "plugin", "camserver", "ctfserver")
WHOLE_CHAIN = ("e2e", "soak", "bench")


def top(folder):
    return folder.split("/")[0]


def layer(folder):
    """The layer of a folder, and for a program or program test support the program it belongs to."""
    first = top(folder)
    if first in BOTTOM or folder in SHARED_RECORDS or any(folder.startswith(f + "/") for f in SHARED_RECORDS):
        return "bottom", None
    if first == "testsupport":
        rest = folder.split("/")[1:]
        return ("testsupport", None) if not rest else ("program-testsupport", TEST_SUPPORT_SERVES[rest[0]])
    if first in ("ctf", "outside", "sim"):
        return first, None
    if first in PROGRAMS:
        return "program", first
    return "whole", None


def allowed(source, target, test_code):
    """May code of folder `source` (test code when test_code) use folder `target`?"""
    if source == target or target.startswith(source + "/tests"):
        return True
    kind, program = layer(source)
    to_kind, to_program = layer(target)
    if kind == "whole":
        return True
    if to_kind == "testsupport":
        return test_code or kind == "program-testsupport"
    if to_kind == "program-testsupport":
        # The tests of a folder that may use what the library serves.
        return test_code and allowed(source, to_program, False)
    if to_kind == "bottom":
        return True
    if kind == "bottom":
        return False
    if to_kind == "ctf":
        return True
    if kind == "ctf":
        return False
    if to_kind == "outside":
        return kind in ("outside", "sim", "program", "program-testsupport") or test_code
    if kind == "outside":
        return False
    if kind == "program-testsupport":
        return allowed(program, target, False)
    if to_kind == "sim":
        return kind == "sim"
    if to_kind == "program":
        return kind == "program" and program == top(target)
    return False


def read_targets(build):
    targets = {}
    with open(os.path.join(build, "layers", "targets.txt")) as lines:
        for line in lines:
            name, folder, kind, depends = (line.rstrip("\n").split("\t") + [""])[:4]
            targets[name] = (folder, kind == "test", depends.split(";") if depends else [])
    return targets


def read_links(build):
    with tempfile.TemporaryDirectory() as scratch:
        dot = os.path.join(scratch, "graph.dot")
        subprocess.run(["cmake", f"--graphviz={dot}", "."], cwd=build, check=True, stdout=subprocess.DEVNULL)
        text = open(dot).read()
    nodes = {node: (name, shape) for node, name, shape in
             re.findall(r'"(node\d+)" \[ label = "([^"]+)", shape = (\w+)', text)}
    # Arrows to programs and to modules loaded at run time are build order, not links.
    return [(nodes[a][0], nodes[b][0]) for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text)
            if nodes[b][1] not in ("egg", "tripleoctagon")]


def closure(start, links):
    seen, todo = set(), [start]
    while todo:
        name = todo.pop()
        for a, b in links:
            if a == name and b not in seen:
                seen.add(b)
                todo.append(b)
    return seen


# Test files by the suffix of their name, and the label whose test program compiles them.
LABEL_OF = {"test": "unit", "itest": "integration", "guitest": "gui", "slowtest": "slow", "soaktest": "soak"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def include_problems(source_dir, targets, links):
    folders = {}
    for name, (folder, test, _) in targets.items():
        folders.setdefault((folder, test), set()).add(name)
    known = sorted({folder for folder, _ in folders}, key=len, reverse=True)

    def folder_of(path):
        return next((f for f in known if path == f or path.startswith(f + "/")), None)

    reached = {}
    for key, names in folders.items():
        reached[key] = {targets[t][0] for n in names for t in closure(n, links) | {n} if t in targets}
    problems = []
    for folder, test in sorted(folders):
        root = os.path.join(source_dir, folder)
        for dirpath, dirs, files in os.walk(root):
            rel_dir = os.path.relpath(dirpath, source_dir)
            dirs[:] = [d for d in dirs if folder_of(os.path.join(rel_dir, d)) == folder]
            in_tests = "/tests" in "/" + os.path.relpath(dirpath, root) + "/" and rel_dir != folder
            if in_tests != test or re.search(r"(^|/)(fuzz|bench)(/|$)", os.path.relpath(dirpath, root)):
                continue
            for file in files:
                if not file.endswith((".cpp", ".h")):
                    continue
                suffix = re.search(r"_([a-z]+)\.cpp$", file)
                label = LABEL_OF.get(suffix.group(1)) if in_tests and suffix else None
                if label and f"{folder.replace('/', '_')}_{label}_tests" not in targets:
                    continue  # a test file of a label this build does not make
                path = os.path.join(rel_dir, file)
                for included in INCLUDE.findall(open(os.path.join(source_dir, path), errors="replace").read()):
                    header = folder_of(included)
                    if header is None or header == folder:
                        continue
                    if not allowed(folder, header, test):
                        problems.append(f"{path} includes {included}: {folder} may not use {header}")
                    elif header not in reached[(folder, test)]:
                        problems.append(f"{path} includes {included} from {header}, which it does not link")
    return problems


def main():
    source_dir, build = sys.argv[1:3]
    targets = read_targets(build)
    links = read_links(build)
    problems = []
    for a, b in links:
        if a in targets and b in targets and targets[b][0] and not allowed(targets[a][0], targets[b][0], targets[a][1]):
            problems.append(f"{a} ({targets[a][0]}) links {b} ({targets[b][0]})")
    for name, (folder, test, depends) in targets.items():
        for dep in depends:
            if dep in targets and layer(folder)[0] == "bottom" and targets[dep][0] and \
                    layer(targets[dep][0])[0] != "bottom":
                problems.append(f"{name} ({folder}) needs {dep} ({targets[dep][0]}) built")
    problems += include_problems(source_dir, targets, links)
    for line in problems:
        print(line)
    print(f"{len(targets)} targets, {len(links)} link arrows: {len(problems)} forbidden")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
