#!/usr/bin/env python3
"""Compiles sources and headers one by one, without the precompiled header
and without unity batches, so that a missing #include shows.

The normal build hides a missing include twice: every unit sees the
precompiled Qt headers, and a source sees whatever the sources before it in
its unity batch included. A build with -DPELMORA_USE_PCH=OFF sees neither and
fails on such a source. This check finds that at a fraction of the cost of
that build: it reuses the compile commands and the generated moc files of an
existing build folder, takes away the precompiled header and runs the
compiler with -fsyntax-only on each file by itself; a header is compiled as
a unit that includes nothing but it.

    python3 scripts/check-includes.py [BUILD_DIR] [--all | --hours H] [-j N]

By default it checks the files changed by the commits made within 4 hours
before the newest one (a working session, including merged branches) and
the files changed in the work tree; --all checks every file. Exits 1 when
a file does not compile on its own.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CHECKED_DIRS = ("src", "tests", "benchmarks", "updater")


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True, check=False).stdout


def changed_files(hours):
    newest = git("log", "-1", "--format=%ct").strip()
    names = set()
    if newest:
        since = int(newest) - hours * 3600
        names.update(git("log", f"--since={since}", "--format=", "--name-only").split("\n"))
    names.update(git("diff", "HEAD", "--name-only").split("\n"))
    names.update(git("ls-files", "--others", "--exclude-standard").split("\n"))
    return {n for n in names if n}


def all_files():
    return set(git("ls-files", *CHECKED_DIRS).split("\n")) - {""}


def target_of(rel):
    """The build target whose flags a file of the tree is compiled with."""
    parts = rel.split("/")
    if parts[0] == "src":
        return "src/CMakeFiles/pelmora" if rel == "src/main.cpp" else "src/CMakeFiles/pelmora_core"
    if parts[0] == "updater":
        return "src/CMakeFiles/pelmora-updater"
    if parts[0] == "tests" and len(parts) == 3:
        if parts[1] == "common":
            return "tests/CMakeFiles/pelmora_testsupport"
        return f"tests/CMakeFiles/{parts[1]}_tests"
    if parts[0] == "benchmarks" and len(parts) == 2:
        if rel.endswith(".cpp"):
            return f"benchmarks/CMakeFiles/{Path(rel).stem}"
        return "benchmarks/CMakeFiles/bench_copy"
    return None


def target_flags(build_dir):
    """Compiler and flags of each target, without output, input and precompiled header."""
    with open(build_dir / "compile_commands.json", encoding="utf-8") as f:
        entries = json.load(f)
    flags = {}
    for entry in entries:
        args = shlex.split(entry["command"])
        out = args[args.index("-o") + 1]
        target = out.split(".dir/")[0]
        if target in flags:
            continue
        kept = []
        skip = 0
        for i, arg in enumerate(args):
            if skip:
                skip -= 1
                continue
            if arg in ("-o", "-c"):
                skip = 1
                continue
            if arg == "-include" and args[i + 1].endswith((".hxx", ".hxx.gch")):
                skip = 1
                continue
            if arg == "-Winvalid-pch":
                continue
            kept.append(arg)
        flags[target] = (entry["directory"], kept)
    return flags


def opens_with_own_header(source, header, files):
    """True when the source is checked too and includes the header first:
    compiling the source then checks the header on its own as well."""
    if source not in files:
        return False
    include = re.compile(r'\s*#\s*include\s*["<]([^">]+)[">]')
    with open(ROOT / source, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = include.match(line)
            if match:
                return header.endswith("/" + match.group(1)) or match.group(1) == Path(header).name
    return False


def check(rel, flags):
    directory, args = flags
    path = ROOT / rel
    if rel.endswith(".h"):
        cmd = args + ["-fsyntax-only", "-x", "c++", "-"]
        stdin = f'#include "{path}"\n'
    else:
        cmd = args + ["-fsyntax-only", str(path)]
        stdin = None
    result = subprocess.run(cmd, cwd=directory, input=stdin, capture_output=True, text=True, check=False)
    return rel, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--all", action="store_true", help="check every source and header")
    parser.add_argument("--hours", type=int, default=4, help="commits within this many hours before the newest")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 2)
    opts = parser.parse_args()

    build_dir = (ROOT / opts.build_dir).resolve()
    if not (build_dir / "compile_commands.json").is_file():
        print(f"check-includes: {build_dir} holds no build; build it first", file=sys.stderr)
        return 2
    flags = target_flags(build_dir)
    names = all_files() if opts.all else changed_files(opts.hours)
    files = sorted(n for n in names
                   if n.endswith((".cpp", ".h")) and n.split("/")[0] in CHECKED_DIRS
                   and not n.startswith("tests/fuzz/") and (ROOT / n).is_file())
    jobs = []
    for rel in files:
        if rel.endswith(".h") and opens_with_own_header(rel[:-2] + ".cpp", rel, files):
            continue
        target = target_of(rel)
        if target in flags:
            jobs.append((rel, flags[target]))
    failures = 0
    with ThreadPoolExecutor(max_workers=max(1, opts.j)) as pool:
        for rel, rc, err in pool.map(lambda job: check(*job), jobs):
            if rc != 0:
                failures += 1
                print(f"--- {rel} does not compile on its own:\n{err}", end="")
    print(f"include check: {len(jobs) - failures} of {len(jobs)} files compile on their own")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
