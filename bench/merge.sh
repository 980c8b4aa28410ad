#!/usr/bin/env bash
# How long a write of the user's waits while a scan merges a large walk with the index (in steps,
# as the scan merges, against one job), pinned to cores 0,1.
# Writes bench/results/merge_wait.md.
# Target: a user write waits at most 100 ms during a 1,000,000-file merge.
# Usage: scripts/bench merge [FILES] [STEP_MS]   (default 1000000 files, the scan's step)
set -euo pipefail
cd "$(dirname "$0")/.."
data=build/bench-data
mkdir -p "$data"
files=${1:-1000000}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%H:%M)
taskset -c 0,1 build/bench/merge_wait_bench "$data/merge-wait.sqlite" "$files" ${2:+"$2"} | tee "$out"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# A write of the user's during a scan's merge"
  echo
  echo "Command: \`scripts/bench merge${1:+ $1}${2:+ $2}\` (bench/merge.sh, \`build/bench/merge_wait_bench DB FILES [STEP_MS]\`;"
  echo "$(date -u +%Y-%m-%d), $started–$(date -u +%H:%M) UTC, $(getconf _NPROCESSORS_ONLN) CPUs, pinned to CPUs 0,1; load average"
  echo "(1, 5, 15 minutes) $load_before at the start, $load_after at the end)."
  echo
  echo "A synthetic walk of $(head -1 "$out" | sed 's/ files, .*//') files in folders of 100 merged into a new index,"
  echo "in $(head -1 "$out" | sed 's/.*, //'): first every row inserted, then every file's time changed (every row"
  echo "reset), then unchanged. The merges in steps are the scan's (SteppedFileSync, a job of the index's"
  echo "writer per step, the log written back between steps on a connection of its own) and take a walk"
  echo "compared with the rows on a reader beside the walk, as the scan does; that comparison runs while the"
  echo "walk is made and is not in the merge time. The merges in one job take every file of the walk, as the"
  echo "merge did before it ran in steps. Meanwhile another thread submits a small write to the index every"
  echo "20 ms and times it from its submission to its end. The index file is new and in the page cache (warm)"
  echo "throughout."
  echo
  echo "Target: a user write waits at most 100 ms during a 1,000,000-file merge."
  echo
  echo "| Merge | merge time | user writes | wait median | p99 | longest |"
  echo "|---|---:|---:|---:|---:|---:|"
  awk '/ merge .* user writes / {
    split($0, parts, / +merge +/); what = parts[1]
    n = split(parts[2], f, / +/)
    printf "| %s | %s s | %s | %s ms | %s ms | %s ms |\n", what, f[1], f[5], f[8], f[11], f[14]
  }' "$out"
  echo
  echo "What the benchmark printed (the user's thread waking late from its own sleeps shows the machine's"
  echo "stalls, which no index work causes; each wait over 100 ms is shown with what it was made of):"
  echo
  echo '```'
  sed 1d "$out"
  echo '```'
} > bench/results/merge_wait.md
