#!/usr/bin/env python3
"""Runs the examples of the README and of docs/ as written.

An example is a fenced block opened with "```sh run": each line of it is a shell command, run
from a folder of its own that holds a copy of the tree's examples/ (so that what the example
writes lands there, not in the tree). scripts/korv in it is the test build's korv: the script would set up
and build the program first, which the test build did. An example followed at once by a
"```text" block must print each line of that block, in that order.

    doc_examples_test.py KORV SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys


def examples(path):
    """(line number, command, expected lines) of each runnable line of the file."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != "```sh run":
            i += 1
            continue
        start = i + 1
        i = start
        while i < len(lines) and lines[i].strip() != "```":
            i += 1
        commands = [(n + 1, lines[n]) for n in range(start, i) if lines[n].strip()]
        expected = []
        if i + 1 < len(lines) and lines[i + 1].strip() == "```text":
            j = i + 2
            while j < len(lines) and lines[j].strip() != "```":
                expected.append(lines[j])
                j += 1
            i = j
        for k, (n, command) in enumerate(commands):
            # The expected lines belong to the block's last command.
            found.append((n, command, expected if k == len(commands) - 1 else []))
        i += 1
    return found


def main():
    korv, source, work = sys.argv[1:4]
    files = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    files += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    failures = 0
    count = 0
    for path in files:
        for line, command, expected in examples(path):
            count += 1
            where = f"{os.path.relpath(path, source)}:{line}"
            run_dir = os.path.join(work, f"example{count}")
            shutil.rmtree(run_dir, ignore_errors=True)
            os.makedirs(run_dir)
            shutil.copytree(os.path.join(source, "examples"), os.path.join(run_dir, "examples"))
            shell = re.sub(r"(^|\|\s*)scripts/korv\b", lambda m: m.group(1) + korv, command)
            result = subprocess.run(["bash", "-o", "pipefail", "-c", shell], cwd=run_dir, capture_output=True,
                                    text=True, timeout=120, stdin=subprocess.DEVNULL)
            problem = None
            if result.returncode != 0:
                problem = f"exit status {result.returncode}"
            else:
                # Each expected line in order, as a line (or the end of one) of the output.
                out = [l.rstrip() for l in result.stdout.split("\n")]
                at = 0
                for want in expected:
                    while at < len(out) and not out[at].endswith(want.rstrip()):
                        at += 1
                    if at == len(out):
                        problem = f"no line {want!r} (in order) in its output"
                        break
                    at += 1
            if problem:
                failures += 1
                print(f"{where}: {command}\n  {problem}\n--- stdout\n{result.stdout}--- stderr\n{result.stderr}")
            else:
                print(f"{where}: ok: {command}")
    if count == 0:
        print("no runnable example found")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
