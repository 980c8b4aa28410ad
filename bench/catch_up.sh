#!/usr/bin/env bash
# The first pass after a start over a folder source the index already holds: once unchanged, and
# once after 100 files changed while the program was closed (34 added and 33 removed, each in a
# folder of its own, whose time then changes; 33 rewritten in place with a new size, found by the
# stamp pass). For each size, a tree of files in folders of 100 (bench/make-walk-tree.sh, made
# once under /tmp and kept), a fresh index of it (`quorvin-probe sync`, the first scan), then
# build/bench/catch_up_bench for each case: the first pass's time and the rows it wrote to the
# files and folders tables, and the time until the stamp pass and the passes it asked for have
# ended, with all their rows. The changes are undone afterwards.
# Writes bench/results/catch_up.md. Target: an unchanged source writes no row.
# Usage: scripts/bench catch_up [FILES...]   (default 50000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50000 1000000)
cmake --build "$build" --target quorvin-probe catch_up_bench > /dev/null

# A count with its thousands grouped by commas.
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<< "$1"; }
# Prints "seconds rows" of a catch-up pass (the first pass, or all passes) from the bench's output.
figure() { awk -v what="$1" '$1 == what { printf "%.3f s, %d rows", $2 / 1000, $3 }' <<< "$2"; }

rows=()
for files in "${sizes[@]}"; do
  folders=$((files / 100))
  tree=/tmp/quorvin-catch-up-tree-$files
  if [ ! -f "$tree/.complete" ]; then
    echo "generating $tree ..."
    rm -rf "$tree"
    bench/make-walk-tree.sh "$tree" "$files" "$folders"
    touch "$tree/.complete"
  fi
  support=$(mktemp -d)
  start=$(date +%s%N)
  "$build/quorvin-probe" sync "$support/index.sqlite" "$tree" > /dev/null
  first_scan=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f s", ns / 1e9 }')
  load=$(cut -d' ' -f1 /proc/loadavg)
  unchanged=$("$build/bench/catch_up_bench" "$support" "$tree" 2> /dev/null)

  # Folder of the i-th change (0..99), spread over the tree.
  folder_of() { local folder=$(($1 * folders / 100)); echo "$tree/Group $((folder / 50))/Folder $folder"; }
  # The 61st file of a folder is one of those made empty.
  file_of() { local folder=$(($1 * folders / 100)); echo "$(folder_of "$1")/IMG_$((folder * 100 + 60)).jpg"; }
  for ((i = 0; i < 100; i++)); do
    if ((i < 34)); then touch "$(folder_of "$i")/Added_$i.jpg"
    elif ((i < 67)); then rm "$(file_of "$i")"
    else truncate -s 2K "$(file_of "$i")"
    fi
  done
  changed=$("$build/bench/catch_up_bench" "$support" "$tree" 2> /dev/null)
  for ((i = 0; i < 100; i++)); do
    if ((i < 34)); then rm "$(folder_of "$i")/Added_$i.jpg"
    elif ((i < 67)); then touch "$(file_of "$i")"
    else truncate -s 0 "$(file_of "$i")"
    fi
  done
  rm -rf "$support"

  rows+=("| $(grouped "$files") files, $(grouped "$folders") folders of 100 | $first_scan | unchanged | $(figure first "$unchanged") | $(figure settled "$unchanged") | $load |")
  rows+=("| | | 100 files changed | $(figure first "$changed") | $(figure settled "$changed") | $load |")
done

{
  echo "# The first pass after a start"
  echo
  echo "Command: \`scripts/bench catch_up ${sizes[*]}\` ($(date -u +%Y-%m-%d), $(getconf _NPROCESSORS_ONLN) CPUs, run on CPUs"
  echo "$(taskset -cp $$ | sed 's/.*: //')), warm page cache (the tree was just scanned)."
  echo "First pass: from the watcher's report of the root to the end of the pass that lists the folders whose"
  echo "time changed. Until settled: until the background pass over the files' stamps, and the pass it asks"
  echo "for, have ended. The program gathers the watcher's reports for 2 s before each of those two passes;"
  echo "that wait is skipped here, so in the program a source settles about 4 s later than this column."
  echo "Rows: inserts, updates and deletes on the files and folders tables, counted by triggers."
  echo "100 files changed: 34 added and 33 removed, each in a"
  echo "folder of its own, and 33 rewritten in place with a new size. Target: an unchanged source writes no row."
  echo
  echo "| Source | First scan | Case | First pass | Until settled | Load average |"
  echo "|---|---:|---|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
} > bench/results/catch_up.md
cat bench/results/catch_up.md
