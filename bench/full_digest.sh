#!/usr/bin/env bash
# Copies you can trust: a folder of 20,000 files in which 2,000 are true copies of others (10 %) and
# 10 are near-copies (same size, first and last 64 KiB as another file, one byte changed half-way),
# indexed by quick indexing, then read in full by the idle pass (build/bench/full_digest_bench). The
# sets of copies before and after the pass are set beside those of `jdupes -r` over the same folder,
# on the same machine in the same run, with both times and the bytes the pass read.
# Writes bench/results/full_digest.md. Target: after the pass the sets are jdupes's.
# Usage: scripts/bench full_digest [FILES]   (default 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
files=${1:-20000}
cmake --build "$build" --target full_digest_bench > /dev/null
command -v jdupes > /dev/null || { echo "jdupes is missing: scripts/setup installs it" >&2; exit 1; }

tree=/tmp/quorvin-full-digest-tree-$files
if [ ! -f "$tree/.complete" ]; then
  echo "generating $tree ..."
  rm -rf "$tree"
  python3 - "$tree" "$files" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2])
copies, near = total // 10, 10
random.seed(67)
large = 160 * 1024        # a middle beyond the first and last 64 KiB
originals = total - copies - near
for i in range(originals):
    folder = os.path.join(root, 'Photos', 'Folder %d' % (i // 100))
    os.makedirs(folder, exist_ok=True)
    size = large if i < copies + near else 8 * 1024
    data = random.randbytes(size)
    with open(os.path.join(folder, 'IMG_%05d.bin' % i), 'wb') as f:
        f.write(data)
    if i < copies:
        backup = os.path.join(root, 'Backup', 'Folder %d' % (i // 100))
        os.makedirs(backup, exist_ok=True)
        with open(os.path.join(backup, 'IMG_%05d.bin' % i), 'wb') as f:
            f.write(data)
    elif i < copies + near:
        scans = os.path.join(root, 'Scans')
        os.makedirs(scans, exist_ok=True)
        changed = bytearray(data)
        changed[size // 2] ^= 0xff
        with open(os.path.join(scans, 'IMG_%05d.bin' % i), 'wb') as f:
            f.write(changed)
PY
  touch "$tree/.complete"
fi

support=$(mktemp -d)
sets=$support/sets.txt
load=$(cut -d' ' -f1 /proc/loadavg)
output=$("$build/bench/full_digest_bench" "$support" "$tree" "$sets" 2> /dev/null)
start=$(date +%s%N)
jdupes -r -q "$tree" > "$support/jdupes.txt"
jdupes_ms=$((($(date +%s%N) - start) / 1000000))

python3 - "$tree" "$sets" "$support/jdupes.txt" "$output" "$jdupes_ms" "$load" "$files" > bench/results/full_digest.md <<'PY'
import sys, os, datetime, platform
tree, ours_path, theirs_path, output, jdupes_ms, load, files = sys.argv[1:]
figures = {line.split('\t')[0]: line.split('\t')[1:] for line in output.splitlines()}
ours = {frozenset(line.split('\t')) for line in open(ours_path).read().splitlines() if line}
theirs, group = set(), []
for line in open(theirs_path).read().splitlines() + ['']:
    if line:
        group.append(os.path.relpath(line, tree))
    elif group:
        theirs.add(frozenset(group))
        group = []
quick_ms, quick_sets = figures['quick']
pass_ms, read_files, read_bytes = figures['pass']
print('# Copies checked in full')
print()
print('%s files, 10 %% of them true copies and 10 near-copies (same size, first and last 64 KiB as '
      'another file, one byte changed half-way), made by `scripts/bench full_digest` on %s, %d CPUs, '
      'load average %s, %s.' % (format(int(files), ','), platform.node(), os.cpu_count(), load,
                                datetime.date.today().isoformat()))
print()
print('| | sets of copies | time |')
print('|---|---:|---:|')
print('| quick indexing (size, head, tail) | %s | %.1f s (scan and quick index) |' % (format(int(quick_sets), ','), int(quick_ms) / 1000))
print('| after the full-digest pass | %s | %.1f s for the pass: %s files, %.1f MB read |'
      % (format(len(ours), ','), int(pass_ms) / 1000, format(int(read_files), ','), int(read_bytes) / 1e6))
print('| `jdupes -r` | %s | %.1f s |' % (format(len(theirs), ','), int(jdupes_ms) / 1000))
print()
print('After the pass the sets %s jdupes\'s (%d only in the index, %d only in jdupes).'
      % ('are' if ours == theirs else 'differ from', len(ours - theirs), len(theirs - ours)))
PY
rm -rf "$support"
cat bench/results/full_digest.md
