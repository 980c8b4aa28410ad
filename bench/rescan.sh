#!/usr/bin/env bash
# Times an unchanged rescan of a folder source (`quorvin-probe sync`: the walk packed in path order
# and compared with the rows on a reader beside it, then the merge of what differs, then the folder
# rows) against the walk alone (`quorvin-probe walk
# --count`), on a generated tree indexed once, alternating, best of five each, pinned to cores 0,1.
# Memory: the rescan's peak RSS less that of a rescan of a one-file source, per file.
# Targets: the rescan at most 1.3 times the walk alone, at most 200 bytes per file.
# Writes bench/results/rescan.md.
# Usage: scripts/bench rescan [FILES] [TREE]   (default 1000000 files in folders of 100,
# /tmp/quorvin-rescan-tree; the tree is generated once and kept)
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${QUORVIN_PROBE:-build/quorvin-probe}
files=${1:-1000000}
tree=${2:-/tmp/quorvin-rescan-tree}
data=build/bench-data
mkdir -p "$data"

if [ ! -d "$tree" ]; then
  echo "generating $tree ..."
  bench/make-walk-tree.sh "$tree" "$files" $((files / 100))
fi
count=$(find "$tree" -type f | wc -l)

db="$data/rescan-$count.sqlite"
tiny="$data/rescan-tiny"
rm -f "$db" "$db"-wal "$db"-shm "$tiny.sqlite" "$tiny.sqlite"-wal "$tiny.sqlite"-shm
mkdir -p "$tiny/folder"
touch "$tiny/folder/one.jpg"
echo "indexing $count files once ..."
taskset -c 0,1 "$probe" sync "$db" "$tree" > /dev/null
taskset -c 0,1 "$probe" sync "$tiny.sqlite" "$tiny" > /dev/null

# Runs a command pinned to cores 0,1; prints its wall time in nanoseconds, its peak RSS in KB and
# its CPU time (user and system) in seconds.
measure() {
  local start elapsed rss cpu
  start=$(date +%s%N)
  read -r rss cpu < <( { /usr/bin/time -f '%M %U %S' taskset -c 0,1 "$@" > /dev/null; } 2>&1 | tail -1 |
    awk '{ print $1, $2 + $3 }')
  elapsed=$(($(date +%s%N) - start))
  echo "$elapsed $rss $cpu"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%H:%M)
walk_best=0
rescan_best=0
rescan_rss=0
for _ in 1 2 3 4 5; do
  read -r walk_ns _ walk_cpu_now < <(measure "$probe" walk "$tree" --count)
  read -r rescan_ns rss rescan_cpu_now < <(measure "$probe" sync "$db" "$tree")
  if [ "$walk_best" = 0 ] || [ "$walk_ns" -lt "$walk_best" ]; then walk_best=$walk_ns walk_cpu=$walk_cpu_now; fi
  if [ "$rescan_best" = 0 ] || [ "$rescan_ns" -lt "$rescan_best" ]; then rescan_best=$rescan_ns rescan_cpu=$rescan_cpu_now; fi
  if [ "$rss" -gt "$rescan_rss" ]; then rescan_rss=$rss; fi
done
read -r _ tiny_rss < <(measure "$probe" sync "$tiny.sqlite" "$tiny")

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

figures=$(awk -v files="$count" -v walk="$walk_best" -v rescan="$rescan_best" -v rss="$rescan_rss" -v tiny="$tiny_rss" \
  -v walk_cpu="$walk_cpu" -v rescan_cpu="$rescan_cpu" 'BEGIN {
  printf "| %d | %.3f s (CPU %.2f s) | %.3f s (CPU %.2f s) | %.2f | %.1f MB (one-file source: %.1f MB) | %.0f bytes |\n",
    files, walk / 1e9, walk_cpu, rescan / 1e9, rescan_cpu, rescan / walk, rss / 1024, tiny / 1024, (rss - tiny) * 1024 / files
}')
awk -v files="$count" -v walk="$walk_best" -v rescan="$rescan_best" -v rss="$rescan_rss" -v tiny="$tiny_rss" \
  -v walk_cpu="$walk_cpu" -v rescan_cpu="$rescan_cpu" 'BEGIN {
  printf "files:             %d\n", files
  printf "walk alone:        %.3f s (CPU time %.2f s)\n", walk / 1e9, walk_cpu
  printf "unchanged rescan:  %.3f s (CPU time %.2f s)\n", rescan / 1e9, rescan_cpu
  printf "ratio:             %.2f (target at most 1.3)\n", rescan / walk
  printf "peak RSS:          %.1f MB (one-file source: %.1f MB)\n", rss / 1024, tiny / 1024
  printf "memory per file:   %.0f bytes (target at most 200)\n", (rss - tiny) * 1024 / files
}'
echo "load average:      $load_before before the rounds, $load_after after (1, 5, 15 minutes)"

{
  echo "# An unchanged rescan against the walk alone"
  echo
  echo "Command: \`scripts/bench rescan${1:+ $1}${2:+ $2}\` (bench/rescan.sh with \`$probe\`; $(date -u +%Y-%m-%d), $started–$(date -u +%H:%M) UTC,"
  echo "$(getconf _NPROCESSORS_ONLN) CPUs, every run pinned to CPUs 0,1; load average (1, 5, 15 minutes) $load_before before the"
  echo "rounds, $load_after after)."
  echo
  echo "A tree of $count files ($tree, made by bench/make-walk-tree.sh in folders of 100 when missing)"
  echo "indexed once by \`quorvin-probe sync\`, then five rounds, each the walk alone (\`quorvin-probe walk TREE"
  echo "--count\`: the scan's walk, its files dropped) and then an unchanged rescan (\`quorvin-probe sync DB TREE\`:"
  echo "the walk, its files compared with the rows on a reader beside it, the merge of what differs, the folder"
  echo "rows); the best wall time of each, with the CPU time (user and system) of that round: the walk takes"
  echo "one CPU, the rescan's comparison beside it the other. Memory: the rescan's highest peak RSS less that"
  echo "of a rescan of a one-file source, per file. Warm caches: the tree's folders and the index file are in"
  echo "the page cache for every round (the indexing just read and wrote them); from a cold cache both sides"
  echo "read the disk."
  echo
  echo "Targets: the rescan at most 1.3 times the walk alone, at most 200 bytes per file."
  echo
  echo "| Files | walk alone | unchanged rescan | ratio | peak RSS | memory per file |"
  echo "|---:|---:|---:|---:|---:|---:|"
  echo "$figures"
} > bench/results/rescan.md
