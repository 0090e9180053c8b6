#!/usr/bin/env python3
"""Checks that the ctest entries of the last ctest run together ran every test of every test program
exactly once: the tests each entry started (its "[ RUN      ]" lines in Testing/Temporary/LastTest.log)
against each program's --gtest_list_tests (disabled tests aside). Run it after a full ctest run.
Usage: tests/check_entries.py [build folder]"""
import collections
import os
import re
import subprocess
import sys

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/test")
log = open(os.path.join(build, "Testing/Temporary/LastTest.log"), encoding="utf-8", errors="replace").read()

# Each entry's block: "N/M Testing: name" ... "<end of output>".
ran = collections.defaultdict(collections.Counter)
for m in re.finditer(r"^\d+/\d+ Testing: (\S+)\n(.*?)^<end of output>", log, re.S | re.M):
    entry, out = m.group(1), m.group(2)
    program = re.sub(r"-\d+$", "", entry)
    for t in re.findall(r"^\[ RUN      \] (\S+)", out, re.M):
        ran[program][t] += 1

env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
bad = 0
tests_dir = os.path.join(build, "tests")
for name in sorted(os.listdir(tests_dir)):
    path = os.path.join(tests_dir, name)
    if not (name.startswith("test_") and os.access(path, os.X_OK) and os.path.isfile(path)):
        continue
    listing = subprocess.run([path, "--gtest_list_tests"], env=env, capture_output=True, text=True, check=True).stdout
    listed, suite = [], ""
    for line in listing.splitlines():
        if line and not line.startswith(" "):
            suite = line.split()[0]
        elif line.startswith("  "):
            test = line.split()[0]
            if not suite.startswith("DISABLED_") and not test.startswith("DISABLED_"):
                listed.append(suite + test)
    counts = ran.get(name, collections.Counter())
    missing = [t for t in listed if counts[t] == 0]
    twice = [t for t, n in counts.items() if n > 1]
    extra = [t for t in counts if t not in set(listed)]
    status = "ok" if not (missing or twice or extra) else "WRONG"
    print(f"{name}: {len(listed)} tests, {sum(counts.values())} runs: {status}")
    for label, items in (("never ran", missing), ("ran more than once", twice), ("not listed", extra)):
        for t in items[:20]:
            print(f"  {label}: {t}")
    bad += status != "ok"
sys.exit(1 if bad else 0)
