#!/usr/bin/env bash
# Upgrades a copy of a large index of an older layout (version 8, made once by build/bench/old_index)
# through `quorvin-probe migrate`, pinned to cores 0,1 (or BENCH_CPUS), and prints the time, the peak memory
# (/usr/bin/time -v), the largest size of the log while it ran, and whether every row was kept.
# Writes bench/results/upgrade.md.
# Then times `sqlite3 REINDEX` on another copy of the same file, on the same CPUs, as the reference,
# in ROUNDS rounds (default 3) that each do both; the round of the median ratio is reported.
# Targets (1,000,000 files): at most 2 x the reference's time, under 200 MB, a bounded log.
# Usage: scripts/bench upgrade [FILES]   (default 1000000)
#        PROBE=other/build/quorvin-probe bash bench/upgrade.sh [FILES]   (another build's upgrade)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
cpus=${BENCH_CPUS:-0,1}
rounds=${ROUNDS:-3}
probe=${PROBE:-build/quorvin-probe}
data=build/bench-data
mkdir -p "$data"
version=$(cat bench/index_scale/SyntheticIndex.h bench/index_scale/SyntheticIndex.cpp bench/upgrade/OldIndex.cpp |
  sha256sum | cut -c1-12)
old="$data/old-index-$files-$version.sqlite"
for stale in "$data"/old-index-"$files"-*.sqlite; do
  [ "$stale" = "$old" ] || rm -f "$stale"
done
[ -f "$old" ] || build/bench/old_index "$old" "$files"

work="$data/upgrade"
rm -rf "$work"
mkdir -p "$work"

# The rows of every table that the upgrade must keep, and the version.
counts() {
  /usr/bin/python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
tables = ["sources", "files", "items", "search", "folders", "favorites", "workspaces", "workspace_sources", "pins"]
print(", ".join("%d %s" % (db.execute("SELECT COUNT(*) FROM " + t).fetchone()[0], t) for t in tables))
PY
}
mkdir -p "$work/round-1"
cp "$old" "$work/round-1/index.sqlite"
before=$(counts "$work/round-1/index.sqlite")

# One round in the folder ROUND: the upgrade of a copy of the old file, then the reference on another
# copy, SQLite's own rebuild of every index of the same old file, which reads each table and writes each
# index once, as the upgrade must at least do. Prints the ratio of their times and the round's folder.
upgrade_round() {
  local round=$1 runner largest=0 size elapsed seconds reindex_seconds
  mkdir -p "$round"
  [ -f "$round/index.sqlite" ] || cp "$old" "$round/index.sqlite"
  cut -d' ' -f1-3 /proc/loadavg > "$round/load"
  taskset -c "$cpus" /usr/bin/time -v "$probe" migrate "$round/index.sqlite" > "$round/probe.out" 2> "$round/time.txt" &
  runner=$!
  while kill -0 "$runner" 2>/dev/null; do
    size=$(stat -c %s "$round/index.sqlite-wal" 2>/dev/null || echo 0)
    [ "$size" -gt "$largest" ] && largest=$size
    sleep 0.1
  done
  wait "$runner"
  echo "$largest" > "$round/largest"
  cp "$old" "$round/reindex.sqlite"
  taskset -c "$cpus" /usr/bin/time -f '%e %U %S' -o "$round/reindex.time" sqlite3 "$round/reindex.sqlite" "REINDEX;"
  rm -f "$round/reindex.sqlite"*
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$round/time.txt")
  seconds=$(awk -F: '{ printf "%.2f", $1 * 60 + $2 }' <<< "$elapsed")
  read -r reindex_seconds _ < "$round/reindex.time"
  echo "$(awk -v a="$seconds" -v b="$reindex_seconds" 'BEGIN { printf "%.2f", a / b }') $round"
}

# Each side's time moves by a third from run to run on a shared machine: the rounds take turns, and
# the round of the median ratio is the one reported.
started=$(date -u +%H:%M)
load=$(cut -d' ' -f1-3 /proc/loadavg)
declare -a round_rows=()
for n in $(seq "$rounds"); do
  upgrade_round "$work/round-$n" >> "$work/ratios"
  # Every round's upgraded file but the last goes once its rows are counted, to keep the disk free.
  round_rows[$n]=$(counts "$work/round-$n/index.sqlite")
  [ "$n" = "$rounds" ] || rm -f "$work/round-$n/index.sqlite"*
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
read -r _ median < <(sort -g -k1,1 "$work/ratios" | awk -v n="$rounds" 'NR == int((n + 1) / 2)')
after=${round_rows[${median##*-}]}
for n in $(seq "$rounds"); do
  [ "${round_rows[$n]}" = "$before" ] || after=${round_rows[$n]}
done

read -r reindex_seconds reindex_user reindex_system < "$median/reindex.time"
largest=$(cat "$median/largest")
elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$median/time.txt")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$median/time.txt")
last="$work/round-$rounds"
version=$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA user_version").fetchone()[0])' "$last/index.sqlite")
size=$(( $(stat -c %s "$last/index.sqlite") / 1048576 ))
seconds=$(awk -F: '{ printf "%.2f", $1 * 60 + $2 }' <<< "$elapsed")
echo "upgrade of $files files with $probe, median of $rounds rounds (load average before: $load)"
echo "  time $elapsed, peak memory $((peak / 1024)) MB, largest log $((largest / 1048576)) MB"
echo "  version $version, file $size MB"
echo "  sqlite3 REINDEX of the same file: $reindex_seconds s; upgrade / REINDEX $(awk -v a="$seconds" -v b="$reindex_seconds" 'BEGIN { printf "%.2f", a / b }')"
if [ "$before" = "$after" ]; then
  kept="every row kept: $after"
else
  kept="ROWS DIFFER: before $before; after $after"
fi
echo "  $kept"

{
  echo "# Upgrading a large index"
  echo
  echo "Command: \`scripts/bench upgrade${1:+ $1}\` (bench/upgrade.sh, \`$probe migrate\` on a copy; $(date -u +%Y-%m-%d),"
  echo "$started–$(date -u +%H:%M) UTC, $(getconf _NPROCESSORS_ONLN) CPUs, pinned to CPUs $cpus; load average (1, 5, 15 minutes)"
  echo "$load at the start, $load_after at the end)."
  echo
  echo "An index of version 8 with $files file rows (\`build/bench/old_index\`: the synthetic index of"
  echo "bench/index_scale rewritten to the layout of version 8, made once and kept in $data) copied, then"
  echo "upgraded to the current version through the probe. Time and peak memory from \`/usr/bin/time -v\`; the"
  echo "largest log is the size of index.sqlite-wal, looked at every 0.1 s. The copy was just written, so the"
  echo "upgrade reads it from the page cache (warm); a start after the computer started would read it from disk."
  echo
  echo "The reference, run right after in each round on a second copy of the same old file and the same CPUs:"
  echo "\`sqlite3 FILE REINDEX\`, SQLite's own rebuild of every index the file has (each table read and each index"
  echo "written once). $rounds rounds, each an upgrade and then the reference; the tables below give the round"
  echo "of the median ratio, then every round."
  echo
  echo "Targets (1,000,000 files): at most 2 x the reference's time, under 200 MB, a bounded log."
  echo
  echo "| Files | time (m:ss) | processor time | peak memory | largest log | version after | file after | rows |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---|"
  echo "| $files | $elapsed | $(sed -n 's/.*User time (seconds): //p' "$median/time.txt") s user, $(sed -n 's/.*System time (seconds): //p' "$median/time.txt") s system | $((peak / 1024)) MB | $((largest / 1048576)) MB | $version | $size MB | $kept |"
  echo
  echo "| Reference | time | processor time | upgrade / reference |"
  echo "|---|---:|---:|---:|"
  echo "| sqlite3 REINDEX | $reindex_seconds s | $reindex_user s user, $reindex_system s system | $(awk -v a="$seconds" -v b="$reindex_seconds" 'BEGIN { printf "%.2f", a / b }') |"
  echo
  echo "| Round | load at its start | upgrade | REINDEX | upgrade / reference |"
  echo "|---:|---|---:|---:|---:|"
  for n in $(seq "$rounds"); do
    round="$work/round-$n"
    echo "| $n | $(cat "$round/load") | $(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$round/time.txt") | $(cut -d' ' -f1 "$round/reindex.time") s | $(awk -v r="$round" '$2 == r { print $1 }' "$work/ratios") |"
  done
  echo
  echo "The upgrade's steps in the median round as the probe logged them:"
  echo
  echo '```'
  grep 'migrate step' "$median/time.txt" | sed 's/^com\.davrenoskil\.quorvin\.[a-z]*: //' || true
  echo '```'
} > bench/results/upgrade.md
[ "$before" = "$after" ] || exit 1
