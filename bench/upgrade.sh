#!/usr/bin/env bash
# Upgrades a copy of a large index of an older layout (version 8, made once by build/bench/old_index)
# through `quorvin-probe migrate`, pinned to cores 0,1, and prints the time, the peak memory
# (/usr/bin/time -v), the largest size of the log while it ran, and whether every row was kept.
# Targets (1,000,000 files): at most half of 128 s through the probe, under 200 MB, a bounded log.
# Usage: scripts/bench upgrade [FILES]   (default 1000000)
#        PROBE=other/build/quorvin-probe bash bench/upgrade.sh [FILES]   (another build's upgrade)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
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
taskset -c 0,1 /usr/bin/time -v "$probe" migrate "$work/index.sqlite" > "$work/probe.out" 2> "$work/time.txt" &
runner=$!
largest=0
while kill -0 "$runner" 2>/dev/null; do
  size=$(stat -c %s "$work/index.sqlite-wal" 2>/dev/null || echo 0)
  [ "$size" -gt "$largest" ] && largest=$size
  sleep 0.1
done
wait "$runner"

after=$(counts "$work/index.sqlite")
elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
echo "upgrade of $files files with $probe (load average before: $load)"
echo "  time $elapsed, peak memory $((peak / 1024)) MB, largest log $((largest / 1048576)) MB"
echo "  version $(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA user_version").fetchone()[0])' "$work/index.sqlite"), file $(( $(stat -c %s "$work/index.sqlite") / 1048576 )) MB"
if [ "$before" = "$after" ]; then
  echo "  every row kept: $after"
else
  echo "  ROWS DIFFER: before $before; after $after"
  exit 1
fi
