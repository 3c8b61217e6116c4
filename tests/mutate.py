#!/usr/bin/env python3
"""Plants each fault of a table in a copy of the tree, one at a time, and tells which of them the
GUI-free core's unit tests notice.

The tree is copied once to a temporary directory (build directories and .git left out) and built
there once, without the GUI and the benchmarks. Each fault is then patched into its file in place,
the unit tests are rebuilt and run, and the file is restored before the next fault, so that only
the objects that a fault touches are rebuilt.

    tests/mutate.py [--faults tests/mutants/faults.txt] [--only TEXT] [--keep] [--jobs N]

The table's format is described at its top. A fault survives when it builds and every unit test
still passes; the exit status is 1 when one survived (or the table is stale), else 0. Tests that
start servers use loopback; run it inside `unshare -n` beside other users of fixed ports.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEFT_OUT = re.compile(r"^(build.*|\.git|out|demo-screens|__pycache__)$")


def read_faults(path):
    faults, current = [], {}
    with open(path, encoding="utf-8") as table:
        for raw in table:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                if current:
                    faults.append(current)
                    current = {}
                continue
            key, _, value = line.partition(":")
            current[key.strip()] = value.strip().replace("\\n", "\n")
    if current:
        faults.append(current)
    for fault in faults:
        missing = {"name", "file", "from", "to"} - fault.keys()
        if missing:
            sys.exit(f"{path}: a fault without {', '.join(sorted(missing))}: {fault}")
    return faults


def run(command, cwd, log):
    with open(log, "w", encoding="utf-8") as out:
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def failed_tests(log):
    # ctest's summary: "  12 - Frame.Something (Failed)" or "(Timeout)".
    names = []
    with open(log, encoding="utf-8", errors="replace") as out:
        for line in out:
            match = re.match(r"\s*\d+ - (\S+) \((Failed|Timeout|SEGFAULT|Subprocess aborted|"
                             r"Child aborted|Exception)\)", line)
            if match:
                names.append(match.group(1) + ("" if match.group(2) == "Failed"
                                               else f" ({match.group(2)})"))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--faults", default=os.path.join(ROOT, "tests", "mutants", "faults.txt"))
    parser.add_argument("--only", help="plant only the faults whose name contains this text")
    parser.add_argument("--keep", action="store_true", help="keep the copy and its build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    faults = read_faults(args.faults)
    if args.only:
        faults = [f for f in faults if args.only in f["name"]]
    work = tempfile.mkdtemp(prefix="ferrowick-mutate-")
    tree = os.path.join(work, "tree")
    build = os.path.join(work, "build")
    shutil.copytree(ROOT, tree, ignore=lambda _, names: [n for n in names if LEFT_OUT.match(n)])

    configure = ["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DFERROWICK_GUI=OFF",
                 "-DFERROWICK_BENCHMARKS=OFF", "-DFERROWICK_WERROR=ON"]
    build_tests = ["cmake", "--build", build, "--parallel", str(args.jobs), "--target", "unit_tests"]
    test = ["ctest", "--test-dir", build, "-j", str(args.jobs), "--timeout", "60"]
    log = os.path.join(work, "log.txt")
    if run(configure, tree, log) or run(build_tests, tree, log) or run(test, tree, log):
        print(f"the unplanted tree does not build or pass its tests: see {log}")
        return 2

    survived, stale = [], []
    for number, fault in enumerate(faults, 1):
        path = os.path.join(tree, fault["file"])
        with open(path, encoding="utf-8") as source:
            original = source.read()
        if original.count(fault["from"]) != 1:
            stale.append(fault["name"])
            print(f"{number:2}. {fault['name']}: STALE (the snippet is not once in {fault['file']})")
            continue
        with open(path, "w", encoding="utf-8") as source:
            source.write(original.replace(fault["from"], fault["to"]))
        log = os.path.join(work, f"fault-{number}.txt")
        try:
            if run(build_tests, tree, log):
                verdict = "killed: does not build"
            elif run(test, tree, log) == 0:
                verdict = "SURVIVED"
                survived.append(fault["name"])
            else:
                verdict = "killed by " + ", ".join(failed_tests(log) or ["(see " + log + ")"])
        finally:
            with open(path, "w", encoding="utf-8") as source:
                source.write(original)
        print(f"{number:2}. {fault['name']}: {verdict}", flush=True)

    print(f"{len(faults)} faults, {len(survived)} survived, {len(stale)} stale")
    if args.keep:
        print(f"copy and build kept in {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if survived or stale else 0


if __name__ == "__main__":
    sys.exit(main())
