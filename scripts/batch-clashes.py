#!/usr/bin/env python3
"""Keeps cmake/batch-apart.txt for the batched build (ZL_BATCH_SIZE): checks every generated batch
file of a configured build folder with the compiler's syntax check (no code generation, no build
order), takes each error back to the batched source it arose in, moves that source to the next
series of batches, and repeats with a fresh configuration until every batch compiles.

Usage: scripts/batch-clashes.py BUILD_DIR [--jobs N]"""
import json, os, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
jobs = int(sys.argv[sys.argv.index('--jobs') + 1]) if '--jobs' in sys.argv else os.cpu_count()
apart_file = os.path.join(root, 'cmake', 'batch-apart.txt')
loc = re.compile(r'^(\S+?\.(?:cpp|c)):\d+:\d+: (error|note|warning)')
inc = re.compile(r'^(?:In file included from|\s+from) (\S+?\.(?:cpp|c)):\d+')


def check(entry):
    cmd = re.sub(r' -o \S+', ' ', entry['command']) + ' -fsyntax-only -ferror-limit=0'
    r = subprocess.run(cmd, shell=True, cwd=entry['directory'], capture_output=True, text=True)
    return entry['file'], r.returncode, r.stderr


def read_apart():
    lines = open(apart_file).read().splitlines()
    head = [l for l in lines if not re.match(r'^\d+ ', l)]
    series = {l.split(' ', 1)[1]: int(l.split(' ', 1)[0]) for l in lines if re.match(r'^\d+ ', l)}
    return head, series


for round_ in range(1, 30):
    subprocess.run(['cmake', build], check=True, capture_output=True)
    cc = json.load(open(os.path.join(build, 'compile_commands.json')))
    batches = [e for e in cc if '/batches/' in e['file']]
    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(check, batches))
    head, series = read_apart()
    moved = 0
    for f, rc, err in results:
        if rc == 0:
            continue
        level = int(re.search(r'batch(\d+)_\d+\.cpp$', f).group(1))
        members = [os.path.normpath(os.path.join(os.path.dirname(f), m))
                   for m in re.findall(r'#include "([^"]+)"', open(f).read())]
        found = set()
        # Each error group (the "In file included from" lines before an error, the error and its
        # notes) is charged to the last batched source it names: the later of two clashing sources,
        # the source whose call went wrong, or the one whose headers clash with a neighbour's.
        groups, group, has_error = [], [], False
        for line in err.splitlines():
            starts = line.startswith('In file included from ') or ' error: ' in line
            if starts and has_error:
                groups.append(group)
                group, has_error = [], False
            m = loc.match(line) or inc.match(line)
            if m:
                group.append(m.group(1))
            has_error = has_error or ' error: ' in line
        groups.append(group)
        for paths in groups:
            named = [os.path.normpath(os.path.join(os.path.dirname(f), p)) for p in paths]
            named = [n for n in named if n in members]
            if named:
                found.add(max(named, key=members.index))
        if not found:
            print(f'errors in {f} that no batched source explains:\n{err[:3000]}', file=sys.stderr)
            sys.exit(1)
        for src in found:
            series[os.path.relpath(src, root)] = level + 1
            moved += 1
    print(f'round {round_}: {len(batches)} batches, {sum(r != 0 for _, r, _ in results)} failing, '
          f'{moved} sources moved on')
    with open(apart_file, 'w') as out:
        out.write('\n'.join(head + [f'{n} {p}' for p, n in sorted(series.items())]) + '\n')
    if not moved:
        break
