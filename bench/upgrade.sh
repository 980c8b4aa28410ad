#!/usr/bin/env bash
# Upgrades a copy of a large index of an older layout (version 8, made once by build/bench/old_index)
# through `quorvin-probe migrate`, pinned to cores 0,1 (or BENCH_CPUS), and prints the time, the peak memory
# (/usr/bin/time -v), the largest size of the log while it ran, and whether every row was kept.
# Writes bench/results/upgrade.md.
# Then times `sqlite3 REINDEX` on another copy of the same file, on the same CPUs, as the reference.
# Targets (1,000,000 files): at most 2 x the reference's time, under 200 MB, a bounded log.
# Usage: scripts/bench upgrade [FILES]   (default 1000000)
#        PROBE=other/build/quorvin-probe bash bench/upgrade.sh [FILES]   (another build's upgrade)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
cpus=${BENCH_CPUS:-0,1}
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
cp "$old" "$work/index.sqlite"

# The rows of every table that the upgrade must keep, and the version.
counts() {
  /usr/bin/python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
tables = ["sources", "files", "items", "search", "folders", "favorites", "workspaces", "workspace_sources", "pins"]
print(", ".join("%d %s" % (db.execute("SELECT COUNT(*) FROM " + t).fetchone()[0], t) for t in tables))
PY
}
before=$(counts "$work/index.sqlite")

load=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%H:%M)
taskset -c "$cpus" /usr/bin/time -v "$probe" migrate "$work/index.sqlite" > "$work/probe.out" 2> "$work/time.txt" &
runner=$!
largest=0
while kill -0 "$runner" 2>/dev/null; do
  size=$(stat -c %s "$work/index.sqlite-wal" 2>/dev/null || echo 0)
  [ "$size" -gt "$largest" ] && largest=$size
  sleep 0.1
done
wait "$runner"

after=$(counts "$work/index.sqlite")

# The reference in the same run: SQLite's own rebuild of every index of the same old file, which
# reads each table and writes each index once, as the upgrade must at least do.
cp "$old" "$work/reindex.sqlite"
taskset -c "$cpus" /usr/bin/time -f '%e %U %S' -o "$work/reindex.time" sqlite3 "$work/reindex.sqlite" "REINDEX;"
read -r reindex_seconds reindex_user reindex_system < "$work/reindex.time"
rm -f "$work/reindex.sqlite"*
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
version=$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA user_version").fetchone()[0])' "$work/index.sqlite")
size=$(( $(stat -c %s "$work/index.sqlite") / 1048576 ))
echo "upgrade of $files files with $probe (load average before: $load)"
echo "  time $elapsed, peak memory $((peak / 1024)) MB, largest log $((largest / 1048576)) MB"
echo "  version $version, file $size MB"
seconds=$(awk -F: '{ printf "%.2f", $1 * 60 + $2 }' <<< "$elapsed")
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
  echo "The reference, run right after on a second copy of the same old file and the same CPUs: \`sqlite3 FILE REINDEX\`,"
  echo "SQLite's own rebuild of every index the file has (each table read and each index written once)."
  echo
  echo "Targets (1,000,000 files): at most 2 x the reference's time, under 200 MB, a bounded log."
  echo
  echo "| Files | time (m:ss) | processor time | peak memory | largest log | version after | file after | rows |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---|"
  echo "| $files | $elapsed | $(sed -n 's/.*User time (seconds): //p' "$work/time.txt") s user, $(sed -n 's/.*System time (seconds): //p' "$work/time.txt") s system | $((peak / 1024)) MB | $((largest / 1048576)) MB | $version | $size MB | $kept |"
  echo
  echo "| Reference | time | processor time | upgrade / reference |"
  echo "|---|---:|---:|---:|"
  echo "| sqlite3 REINDEX | $reindex_seconds s | $reindex_user s user, $reindex_system s system | $(awk -v a="$seconds" -v b="$reindex_seconds" 'BEGIN { printf "%.2f", a / b }') |"
  echo
  echo "The upgrade's steps as the probe logged them:"
  echo
  echo '```'
  grep 'migrate step' "$work/time.txt" | sed 's/^com\.davrenoskil\.quorvin\.[a-z]*: //' || true
  echo '```'
} > bench/results/upgrade.md
[ "$before" = "$after" ] || exit 1
