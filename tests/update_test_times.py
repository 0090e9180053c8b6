#!/usr/bin/env python3
"""Writes the processor time of every test that the last ctest run ran into tests/test_times.txt, the
table cmake/ZLTestShards.cmake deals each program's tests into entries by. Every entry prints each
test's time ("[ cpu      ] Suite.Test N ms", ZL_TEST_CPU_TIMES in tests/support/TestMain.cpp); a
test the run did not reach keeps its old line (a line no program lists any more is never read). Run it after a full ctest run on a quiet machine; the entries change when the programs
link next.
Usage: tests/update_test_times.py [build folder]"""
import os
import re
import sys

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/test")
table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_times.txt")
log = open(os.path.join(build, "Testing/Temporary/LastTest.log"), encoding="utf-8", errors="replace").read()

times = {}
header = []
if os.path.exists(table):
    for line in open(table, encoding="utf-8"):
        if line.startswith("#"):
            header.append(line)
        elif line.strip():
            program, ms, test = line.split()
            times[(program, test)] = int(ms)

seen = 0
for m in re.finditer(r"^\d+/\d+ Testing: (\S+)\n(.*?)^<end of output>", log, re.S | re.M):
    program = re.sub(r"-\d+$", "", m.group(1))
    for test, ms in re.findall(r"^\[ cpu      \] (\S+) (\d+) ms", m.group(2), re.M):
        times[(program, test)] = int(ms)
        seen += 1

with open(table, "w", encoding="utf-8") as out:
    out.writelines(header)
    for (program, test), ms in sorted(times.items()):
        out.write(f"{program} {ms} {test}\n")
print(f"{seen} measured tests written, {len(times)} in the table")
