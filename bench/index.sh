#!/usr/bin/env bash
# Times the index operations that the application repeats, on synthetic indexes of 100,000 and
# 1,000,000 files, and writes the table bench/results/index_scale.md.
# Usage: scripts/bench index [FILES...]   (default: 100000 1000000); pinned to the CPUs in BENCH_CPUS
# (default 0,1).
# Generated indexes are kept in build/bench-data/ and made again when the generator or the
# schema changes. The first/ rows (a first click after a start, the file not in memory) take 30
# calls each, so that their 95th percentile is not simply the slowest call (it was of 5 calls).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/synthetic-index.sh
sizes=("$@")
cpus=${BENCH_CPUS:-0,1}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
data=build/bench-data

results=()
for files in "${sizes[@]}"; do
  base=$(synthetic_index_path build "$files")
  for stale in "$data"/index-"$files"-*.sqlite; do
    [ "$stale" = "$base" ] || rm -f "$stale"
  done
  json="$data/index-$files.json"
  taskset -c "$cpus" build/bench/index_scale_bench --benchmark_out="$json" --benchmark_out_format=json "$base" "$files"
  results+=("$files=$json")
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
CPUS=$cpus LOAD_BEFORE=$load_before LOAD_AFTER=$load_after python3 - "${results[@]}" > bench/results/index_scale.md <<'PY'
import json, os, re, sys

def target(name):
    group = name.split('/')[0]
    if group == 'write':
        return '1 ms per file' if name.startswith('write/whole') else '2x of 100,000'
    if group == 'grid':
        return '50 ms median'
    if group == 'first':
        return '200 ms (first click after start)'
    # The ticker's counters, also at the moments of indexing after the comma.
    if group == 'status' and name.split('/')[1].split(',')[0] in (
            'stateCounts', 'fullPreviewProgress', 'countItems', 'progressBySource', 'inFlightFiles 4'):
        return '20 ms (every second)'
    if group == 'queue':
        return '20 ms per batch'
    return ''

sizes, table, order, context = [], {}, [], None
for argument in sys.argv[1:]:
    files, path = argument.split('=', 1)
    sizes.append(int(files))
    report = json.load(open(path))
    context = report['context']
    for run in report['benchmarks']:
        name = re.sub(r'/(min_time|iterations|manual_time).*$', '', run['name'])
        if name not in table:
            table[name] = {}
            order.append(name)
        table[name][int(files)] = (run['median_ms'], run['p95_ms'])

print('# The index at scale')
print()
print('Median and 95th percentile of single calls, in milliseconds, on synthetic indexes '
      '(bench/index_scale/SyntheticIndex.cpp). Made by `scripts/bench index` on %s, %d CPUs at %d MHz, %s.'
      % (context['host_name'], context['num_cpus'], context['mhz_per_cpu'], context['date'][:10]))
print()
print('Pinned to CPUs %s (`taskset`). Load average (1, 5, 15 minutes, `/proc/loadavg`): %s at the start, %s at the '
      'end; with a load above the number of CPUs the figures grow with it. Every figure but those of the first/ rows '
      'is of a warm cache: each call is repeated on the same file, whose pages stay in memory. A first/ row is the '
      'first call of a new read-only connection after the file was dropped from the system\'s file cache '
      '(posix_fadvise DONTNEED), as on a click right after the program started on a computer that has not read the '
      'file since it started; nothing warms the file beforehand. Each first/ row is of 30 such calls.'
      % (os.environ['CPUS'], os.environ['LOAD_BEFORE'], os.environ['LOAD_AFTER']))
print()
print('| Operation | ' + ' | '.join('%s median | %s p95' % (f'{s:,}', f'{s:,}') for s in sizes) + ' | Target |')
print('|---|' + '---:|---:|' * len(sizes) + '---|')
for name in order:
    cells = []
    for s in sizes:
        median, p95 = table[name].get(s, (None, None))
        cells += ['' if median is None else f'{median:.3f}', '' if p95 is None else f'{p95:.3f}']
    print(f'| {name} | ' + ' | '.join(cells) + f' | {target(name)} |')
PY
echo "wrote bench/results/index_scale.md"
