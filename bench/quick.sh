#!/usr/bin/env bash
# Quick indexing through the Library (scan, then the worker to its end, with quorvin-probe index) on
# two cores and a warm cache, against the reference tools doing the same per-file work on the same
# two cores, side by side in one run:
#   camera JPEGs with EXIF thumbnails:  the worker  vs  exiv2 -et and SHA-256 of the head    (metadata only)
#   camera JPEGs without them:          the worker  vs  exiv2 -pa and SHA-256 of the head    (metadata only)
#   short clips:                        the worker  vs  ffmpeg, one frame                    (decoding)
# then the first folder again into a copy of the 1,000,000-file synthetic index, and the cost of
# telling copies apart: the first $COPIED of those JPEGs in two folders, each file with a copy whose
# last 64 KiB is read, against the folder of distinct files; with BEFORE=<build folder of an earlier
# commit> both also run with that build's quorvin-probe. Each figure is the median of ROUNDS runs
# (default 3), the two sides taking turns: a single run on a shared machine moves by a third.
# Writes bench/results/quick_index.md. The folders (about 1 GB) are made once under
# build/bench-quick and reused; the copy of the synthetic index lives only while the script runs.
# Usage: scripts/bench quick        (builds build/ first)   or   [BEFORE=DIR] [PREPARE_ONLY=1] bash bench/quick.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/synthetic-index.sh
build=${1:-build}
fixture="$build/bench-quick"
# BENCH_CPUS pins both sides to other cores (default 0,1).
cores=${BENCH_CPUS:-0,1}
thumbnailed=${THUMBNAILED:-4000}
plain=${PLAIN:-600}
clips=${CLIPS:-150}
copied=${COPIED:-1000}
before=${BEFORE:-}
synthetic_files=1000000
rounds=${ROUNDS:-3}
cmake --build "$build" --target quick_index_bench quorvin-probe >/dev/null
[ -z "$before" ] || cmake --build "$before" --target quorvin-probe >/dev/null

if [ ! -f "$fixture/.complete" ]; then
  rm -rf "$fixture"
  mkdir -p "$fixture/thumbnailed" "$fixture/plain" "$fixture/clips"
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=s=2400x1600:r=1" -frames:v 1 -q:v 3 "$fixture/base.jpg"
  "$build/bench/quick_index_bench" jpegs "$fixture/thumbnailed" "$thumbnailed" "$fixture/base.jpg" thumbnails
  "$build/bench/quick_index_bench" jpegs "$fixture/plain" "$plain" "$fixture/base.jpg" plain
  # One clip encoded, then copied with its own title in front (faststart), so each is new content.
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1280x720:r=30:d=3" -f lavfi -i "sine=f=440:d=3" \
    -c:v libx264 -preset fast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 96k -shortest "$fixture/base.mp4"
  for i in $(seq -w 1 "$clips"); do
    ffmpeg -hide_banner -loglevel error -i "$fixture/base.mp4" -c copy -metadata title="clip $i" \
      -movflags +faststart "$fixture/clips/CLIP_$i.MP4"
  done
  touch "$fixture/.complete"
fi

# Every file with a copy: the first $copied JPEGs with thumbnails, in two folders.
if [ ! -f "$fixture/copied/.complete" ]; then
  rm -rf "$fixture/copied"
  mkdir -p "$fixture/copied/one" "$fixture/copied/two"
  find "$fixture/thumbnailed" -maxdepth 1 -type f | sort | awk -v n="$copied" 'NR <= n' |
    xargs cp -t "$fixture/copied/one"
  cp "$fixture/copied/one"/* "$fixture/copied/two"
  touch "$fixture/copied/.complete"
fi

# The synthetic index as the index benchmark caches it.
synthetic=$(synthetic_index "$build" "$synthetic_files")
# PREPARE_ONLY=1 makes the data and stops: it need not run on the benchmark's cores.
[ -z "${PREPARE_ONLY:-}" ] || exit 0

fixture_size=$(du -shL "$fixture" | cut -f1)
pinned() { taskset -c "$cores" "$@"; }
# The support folders of the runs go when the script ends, not after each run: thousands of files
# deleted just before a timed run slow the next run's file creation on some file systems (ext4
# without a journal searches past recently freed inodes), which is the benchmark's doing, not the
# worker's. The runs happen in subshells, so what they leave is found by its name.
trap 'rm -rf "$fixture"/support.* "$fixture"/support-large.* "$fixture"/cpu.* "$fixture"/distinct.*' EXIT
# The processor time (user and system) that /usr/bin/time wrote to FILE: of the process and of the
# children it waited for (the probe's readers, the reference's tools).
cpu_seconds() { tail -1 "$1" | awk '{ printf "%.3f", $1 + $2 }'; }
seconds_since() { awk -v a="$(date +%s.%N)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Reads every folder once so that both sides start from a warm cache.
cat "$fixture"/thumbnailed/* "$fixture"/plain/* "$fixture"/clips/* "$fixture"/copied/*/* > /dev/null

# Quick indexing of one folder into a fresh support folder (or SUPPORT) by the quorvin-probe of
# BUILD_DIR (or PROBE_BUILD); prints the seconds of scan and worker together, the files ready and
# failed, and the seconds of the scan and of the worker.
worker() {
  local folder=$1 support=${2:-} probe_build=${3:-$build}
  [ -n "$support" ] || support=$(mktemp -d "$fixture/support.XXXXXX")
  local report cpu
  cpu=$(mktemp "$fixture/cpu.XXXXXX")
  report=$(pinned /usr/bin/time -f '%U %S' -o "$cpu" "$probe_build/quorvin-probe" index "$support" "$folder" 2>/dev/null)
  local ready failed scan total
  ready=$(grep -o 'ready [0-9]*' <<< "$report" | cut -d' ' -f2)
  failed=$(grep -o 'failed [0-9]*' <<< "$report" | cut -d' ' -f2)
  scan=$(grep -o '^scan [0-9.]* s' <<< "$report" | cut -d' ' -f2)
  total=$(grep -o 'quick index [0-9.]* s' <<< "$report" | cut -d' ' -f3)
  echo "$total $ready $failed $scan $(awk -v t="$total" -v s="$scan" 'BEGIN { printf "%.3f", t - s }') $(cpu_seconds "$cpu")"
}

# The reference tools do each file's work as the worker does, and like the worker they start once
# per run: two calls, one on each core, each take half of the files (the output folder first). With
# a call per few dozen files the figure would be the tools' start-up (each call starts exiv2 and
# Python, 0.1-0.4 s of processor time on a busy machine) more than their work. Each side does the same kind of work:
# the worker decodes no photo here (a photo's preview is the thumbnail its file carries, or comes
# later from the larger-preview worker), so the photos' references only read metadata; a clip's
# poster is a decoded frame on both sides.
#   JPEGs with thumbnails: exiv2 writes each embedded thumbnail out, then each file's first 64 KiB
#                          is hashed with SHA-256 (the worker's content key);
#   JPEGs without:         exiv2 reads each file's metadata, then the same hash;
#   clips:                 one ffmpeg takes the clips as inputs and writes one 640-pixel frame of each.
# The system's interpreter, not whichever shim comes first on PATH: a shim's start-up alone can
# take seconds.
python=/usr/bin/python3
hash_heads() {
  "$python" -c 'import hashlib, sys
for name in sys.argv[1:]:
    with open(name, "rb") as file:
        hashlib.sha256(file.read(65536)).digest()' "$@"
}
reference_exif() {
  local out=$1
  shift
  exiv2 -q -et -l "$out" "$@" 2>/dev/null || true
  hash_heads "$@"
}
reference_metadata() {
  local out=$1
  shift
  exiv2 -q -pa "$@" > /dev/null 2>&1 || true
  hash_heads "$@"
}
reference_clip() {
  local out=$1
  shift
  local inputs=() outputs=() i=0 clip
  for clip in "$@"; do
    inputs+=(-ss 1 -i "$clip")
    outputs+=(-map "$i:v:0" -frames:v 1 -vf scale=640:-2 "$out/$(basename "$clip").jpg")
    i=$((i + 1))
  done
  ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" "${outputs[@]}"
}
export -f hash_heads reference_exif reference_metadata reference_clip
export python

# The reference tools on the files of a folder, two calls at a time on the two cores, each taking
# half of them (or CHUNK files); prints files per second and the processor time of all the calls.
reference() {
  local folder=$1 tool=$2 out start files chunk
  out=$(realpath "$(mktemp -d "$fixture/reference.XXXXXX")")
  find "$folder" -maxdepth 1 -type f | sort > "$out.list"
  files=$(wc -l < "$out.list")
  chunk=${3:-$(( (files + 1) / 2 ))}
  start=$(date +%s.%N)
  pinned /usr/bin/time -f '%U %S' -o "$out.cpu" xargs -P 2 -n "$chunk" -d '\n' bash -c "$tool \"\$@\"" _ "$out" < "$out.list"
  awk -v n="$files" -v s="$(seconds_since "$start")" 'BEGIN { printf "%.1f", n / s }'
  echo " $(cpu_seconds "$out.cpu")"
  rm -rf "$out" "$out.list" "$out.cpu"
}

# The worker and the reference tools on one folder, taking turns $rounds times; prints the worker's
# line and the reference's of the median run of each: the worker's by its time, the reference's by its rate.
median_line() { sort -g -k"$1","$1" | awk -v n="$rounds" 'NR == int((n + 1) / 2)'; }
# The line of the median of $rounds runs of a command, by its first field.
median_run() { local round; for round in $(seq "$rounds"); do "$@"; done | median_line 1; }
side_by_side() {
  local folder=$1 tool=$2 chunk=${3:-} workers="" references="" round
  for round in $(seq "$rounds"); do
    workers+="$(worker "$folder")"$'\n'
    references+="$(reference "$folder" "$tool" $chunk)"$'\n'
  done
  echo "$(median_line 1 <<< "${workers%$'\n'}") $(median_line 1 <<< "${references%$'\n'}")"
}
read -r exif_worker exif_ready exif_failed exif_scan exif_indexing exif_cpu exif_reference_rate exif_reference_cpu \
  < <(side_by_side "$fixture/thumbnailed" reference_exif)
read -r plain_worker plain_ready plain_failed _ _ plain_cpu plain_reference_rate plain_reference_cpu \
  < <(side_by_side "$fixture/plain" reference_metadata)
# One ffmpeg opens all its inputs at once and reads them side by side: ten clips to a call.
read -r clip_worker clip_ready clip_failed _ _ clip_cpu clip_reference_rate clip_reference_cpu \
  < <(side_by_side "$fixture/clips" reference_clip 10)

# Distinct files against files that each have a copy, with this build and the one before.
copied_files=$(find "$fixture/copied" -type f ! -name .complete | wc -l)
distinct_folder=$(mktemp -d "$fixture/distinct.XXXXXX")
cp "$fixture/copied/one"/* "$distinct_folder"
# Written out now: otherwise the copy's write-back falls into the first run's syncs.
sync
copies_row() {
  local probe_build=$1 distinct copies
  read -r distinct _ < <(median_run worker "$distinct_folder" "" "$probe_build")
  read -r copies _ < <(median_run worker "$fixture/copied" "" "$probe_build")
  echo "$distinct $copies"
}
read -r distinct_now copies_now < <(copies_row "$build")
distinct_before="" copies_before=""
[ -z "$before" ] || read -r distinct_before copies_before < <(copies_row "$before")
before_exif=""
[ -z "$before" ] || read -r before_exif _ < <(median_run worker "$fixture/thumbnailed" "" "$before")

# The JPEGs into a copy of the synthetic index made for the run alone.
into_synthetic() {
  local large
  large=$(mktemp -d "$fixture/support-large.XXXXXX")
  cp "$synthetic" "$large/index.sqlite"
  # Written out before the run, as a user's index is: otherwise the run's own syncs wait behind the
  # write-back of the 2 GB copy.
  sync "$large/index.sqlite"
  cat "$large/index.sqlite" > /dev/null
  worker "$fixture/thumbnailed" "$large"
  rm -rf "$large"
}
read -r large_worker large_ready large_failed large_scan large_indexing _ < <(median_run into_synthetic)

# Where the worker's time goes on the JPEGs with thumbnails, when perf is there.
profile=""
if command -v perf > /dev/null; then
  support=$(mktemp -d "$fixture/support.XXXXXX")
  if pinned perf record -q -F 999 -g -o "$fixture/perf.data" "$build/quorvin-probe" index "$support" \
    "$fixture/thumbnailed" > /dev/null 2>&1; then
    # The reports are cut short on purpose: no pipefail for them.
    profile=$(set +o pipefail
      perf report -i "$fixture/perf.data" --no-children --sort dso --stdio -g none 2>/dev/null | grep '%' | head -8
      echo
      perf report -i "$fixture/perf.data" --children --sort symbol --stdio -g none 2>/dev/null | grep '%' |
        grep -v '0x0000\|entry_SYSCALL\|do_syscall' | head -25 | cut -c1-110)
  fi
  rm -f "$fixture/perf.data"
fi

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
exif_files=$(find "$fixture/thumbnailed" -type f | wc -l)
plain_files=$(find "$fixture/plain" -type f | wc -l)
clip_files=$(find "$fixture/clips" -type f | wc -l)
{
  echo "# Quick indexing"
  echo
  echo "\`scripts/bench quick\` on $(date -u +%Y-%m-%d), $(nproc --all) CPUs, run on cores $cores (taskset) for both sides,"
  echo "warm cache, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end ($load_before at the start). Each folder"
  echo "is scanned and indexed to the end through the Library by \`quorvin-probe index\` into a fresh support folder;"
  echo "the time covers the scan and the worker, its processor time (user and system, \`/usr/bin/time\`) that of"
  echo "the probe with its readers. The reference tools run on the same files, two calls at a time (xargs -P 2),"
  echo "each call taking half of them (ten clips), so that their start-up is paid once per run as the worker pays its own"
  echo "(bench/quick.sh says what each call does). Like is compared with like (the Work column): the worker decodes no photo in"
  echo "quick indexing (a JPEG's preview is the thumbnail it carries, or comes later from the"
  echo "larger-preview worker), so the photos' references only read metadata and hash; a clip's poster"
  echo "is a decoded frame on both sides. The hashing runs in the system's $python."
  echo "Folders ($fixture_size on disk): $exif_files camera JPEGs of 2400 x 1600 with a 160 x 120 EXIF"
  echo "thumbnail, $plain_files without one, $clip_files clips of 3 s at 720p."
  echo "Each figure is the median of $rounds runs; the worker and the reference tools take turns."
  echo "Targets: at least 1,000 files/s for the JPEGs with thumbnails; at least 0.8 x the tools' throughput"
  echo "for the others; at most 1.2 x the cost per file of an empty index on the synthetic index."
  echo
  cpu_ms() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", 1000 * s / n }'; }
  echo "| Folder | Work | Worker | Files ready / failed | Worker files/s | Worker CPU ms/file | Reference | Reference files/s | Reference CPU ms/file | Worker / reference |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  echo "| JPEGs with EXIF thumbnails | metadata only | $exif_worker s | $exif_ready / $exif_failed | $(rate "$exif_files" "$exif_worker") | $(cpu_ms "$exif_cpu" "$exif_files") | exiv2 -et + SHA-256 of the head | $exif_reference_rate | $(cpu_ms "$exif_reference_cpu" "$exif_files") | $(ratio "$(rate "$exif_files" "$exif_worker")" "$exif_reference_rate") |"
  echo "| JPEGs without | metadata only | $plain_worker s | $plain_ready / $plain_failed | $(rate "$plain_files" "$plain_worker") | $(cpu_ms "$plain_cpu" "$plain_files") | exiv2 -pa + SHA-256 of the head | $plain_reference_rate | $(cpu_ms "$plain_reference_cpu" "$plain_files") | $(ratio "$(rate "$plain_files" "$plain_worker")" "$plain_reference_rate") |"
  echo "| clips | decoding | $clip_worker s | $clip_ready / $clip_failed | $(rate "$clip_files" "$clip_worker") | $(cpu_ms "$clip_cpu" "$clip_files") | ffmpeg, one frame | $clip_reference_rate | $(cpu_ms "$clip_reference_cpu" "$clip_files") | $(ratio "$(rate "$clip_files" "$clip_worker")" "$clip_reference_rate") |"
  echo
  echo "The same JPEGs with thumbnails into an empty index and into a copy of the synthetic index; the scan's"
  echo "time (its walk and writes, then the status counters and source trees over the whole index) is shown"
  echo "apart from the worker's, whose cost per file the target is about."
  echo
  echo "| Index | Scan | Worker | Worker files/s | Worker cost per file |"
  echo "|---|---:|---:|---:|---:|"
  echo "| empty | $exif_scan s | $exif_indexing s | $(rate "$exif_files" "$exif_indexing") | 1.00 |"
  echo "| synthetic, $synthetic_files files | $large_scan s | $large_indexing s | $(rate "$exif_files" "$large_indexing") | $(ratio "$large_indexing" "$exif_indexing") |"
  echo
  echo "Telling copies apart: a file joins an item of its size and first 64 KiB only when its last 64 KiB"
  echo "agree too, read only when an item holds its quick hash already. The first $copied JPEGs with"
  echo "thumbnails alone ($copied distinct files), then in two folders ($copied_files files, each with a copy),"
  echo "scan and worker together${before:+, with this build and with the build in $before (commit $(git -C "$before" rev-parse --short HEAD), run as BEFORE=$before)}."
  echo
  echo "| Folder | Files | This build | Files/s | Per file |${before:+ Before | Files/s | Per file |}"
  echo "|---|---:|---:|---:|---:|${before:+---:|---:|---:|}"
  per_file() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f ms", 1000 * s / n }'; }
  copies_line() {
    local name=$1 files=$2 now=$3 then=$4
    echo "| $name | $files | $now s | $(rate "$files" "$now") | $(per_file "$now" "$files") |${before:+ $then s | $(rate "$files" "$then") | $(per_file "$then" "$files") |}"
  }
  copies_line "distinct" "$copied" "$distinct_now" "$distinct_before"
  copies_line "each with a copy" "$copied_files" "$copies_now" "$copies_before"
  if [ -n "$before" ]; then
    echo "| JPEGs with EXIF thumbnails | $exif_files | $exif_worker s | $(rate "$exif_files" "$exif_worker") | $(per_file "$exif_worker" "$exif_files") | $before_exif s | $(rate "$exif_files" "$before_exif") | $(per_file "$before_exif" "$exif_files") |"
  fi
  if [ -n "$profile" ]; then
    echo
    echo "Profile of the worker on the JPEGs with thumbnails (perf, by library, then by symbol with callees):"
    echo
    echo '```'
    echo "$profile"
    echo '```'
  fi
} > bench/results/quick_index.md
cat bench/results/quick_index.md
