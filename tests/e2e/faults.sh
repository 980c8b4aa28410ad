#!/usr/bin/env bash
# Usage: faults.sh QUORVIN_PROBE [ROUNDS]
# Kills the engine (SIGKILL) at random moments while it scans and indexes a folder, renders larger
# previews and imports a card with delete-after, and quits it (the Library destroyed, as on Quit)
# while it indexes, ROUNDS times in turn (30 by default; fewer, but at least four, when a busy
# machine makes the rounds outlast QUORVIN_FAULTS_BUDGET_SECONDS, 240 s). After each kill or quit
# the next start runs the same work again to its end, and then:
#   - the index passes SQLite's integrity check,
#   - every favorite is still there,
#   - "Proxies" and the import destination hold no partial file,
#   - no card original is gone unless a complete copy of it is in the destination,
#   - after a quit, every file is ready: an interrupted batch fails none of its files.
# Then SIGTERM, SIGINT and SIGHUP to the run's whole process group, as a logout, Ctrl+C and a
# closed terminal send them, each during quick indexing and during larger previews: each run ends as
# Quit does, with exit status 0, and no file fails.
# Then an import with delete whose destination goes away part way stops, writes nothing into a
# folder made in its place, and deletes no original that has no complete copy in the chosen folder.
# Then strangers' files among ordinary ones (a crashing reader, a PNG that asks for gigabytes, a
# slow PDF) fail alone, and a quit while one renders is immediate; SIGTERM while eight readers hang
# or wait for one ends the program within 2 s, failing no file.
# Then Rebuild Index killed part way: the next start indexes every file again and gives the
# favorites back.
# Last, quick indexing with the index on a disk that fills up: the batch whose transaction fails
# writes nothing, its files wait (none fails), and once there is space again every file is ready.
# That case needs a small tmpfs in a private mount namespace; where the kernel allows none, it is
# skipped with a message.
# Exits 77 (skipped) where ffmpeg or sqlite3 is absent.
set -euo pipefail
probe=$(realpath "$1")
rounds=${2:-30}

if [ -z "${QUORVIN_FAULTS_INSIDE:-}" ] && unshare -m --propagation private true 2> /dev/null; then
  export QUORVIN_FAULTS_INSIDE=1
  exec unshare -m --propagation private bash "$0" "$probe" "$rounds"
fi

. "$(dirname "$0")/../support/require-tools.sh"
. "$(dirname "$0")/../support/jpeg-variant.sh"
require_tools ffmpeg sqlite3 sha256sum python3

work=$(mktemp -d)
small_disk=$work/small-disk
trap 'umount "$small_disk" 2> /dev/null || true; rm -rf "$work"' EXIT
support=$work/support
pictures=$work/Pictures
card=$work/card
pristine=$work/card-pristine
destination=$work/Imported
mkdir -p "$pictures" "$pristine/DCIM/100TEST" "$destination"
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share LC_ALL=C.UTF-8

fail() {
  echo "FAILED after round $round ($phase, killed after ${delay}s): $*"
  exit 1
}

# Distinct contents from one picture (jpeg_variant).
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=3000x2000" -frames:v 1 -q:v 3 "$work/base.jpg"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=4" -pix_fmt yuv420p "$work/base.mp4"
added=0
add_pictures() {
  for _ in $(seq 1 "$1"); do
    added=$((added + 1))
    jpeg_variant "$work/base.jpg" "picture $added" > "$pictures/IMG_$added.JPG"
  done
}
add_pictures 12
cp "$work/base.mp4" "$pictures/clip.mp4"
for i in $(seq 1 60); do
  jpeg_variant "$work/base.jpg" "card $i" > "$pristine/DCIM/100TEST/DSC_$i.JPG"
done

# A first complete run, then three favorites written as the program writes them.
"$probe" index "$support" "$pictures" > /dev/null 2>&1
sqlite3 "$support/index.sqlite" \
  "INSERT INTO favorites (workspace_id, item_id, added_at) SELECT '', id, 0 FROM items ORDER BY id LIMIT 3"
favorites=$(sqlite3 "$support/index.sqlite" "SELECT item_id FROM favorites ORDER BY item_id")
[ "$(wc -l <<< "$favorites")" -eq 3 ] || { echo "the fixture has no three favorites"; exit 1; }

# The command of one phase, in `command`; its output is not needed.
phase_command() {
  case $1 in
    index) command=("$probe" index "$support" "$pictures") ;;
    quit) command=("$probe" index "$support" "$pictures" --quit-after "$quit_ms") ;;
    previews) command=("$probe" previews "$support") ;;
    import) command=("$probe" import "$support" "$card" "$destination" --delete) ;;
  esac
}
run_phase() { phase_command "$1"; "${command[@]}" > /dev/null 2>&1; }

# When each phase runs, in milliseconds from its start: from the end of the program's own start
# (an import of an empty card) to the end of its work. Kills land within that window.
declare -A duration
elapsed_ms() {
  local start
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  echo $(( ($(date +%s%N) - start) / 1000000 + 1 ))
}
reset_card() { rm -rf "$card" "$destination"; cp -a "$pristine" "$card"; mkdir -p "$destination"; }
mkdir -p "$work/empty-card"
started=$(elapsed_ms "$probe" import "$support" "$work/empty-card" "$destination")
add_pictures 24
duration[index]=$(elapsed_ms run_phase index)
run_phase previews
add_pictures 4
run_phase index
duration[previews]=$(elapsed_ms run_phase previews)
reset_card
duration[import]=$(elapsed_ms run_phase import)

# The card's originals by content.
declare -A original_of
while read -r sum path; do original_of[$sum]=$(basename "$path"); done \
  < <(sha256sum "$pristine"/DCIM/100TEST/*)

check_import() {
  local sum path name
  local -A copied
  # Every file of the destination is a complete copy of a card original, under its own name.
  while read -r sum path; do
    [[ $(basename "$path") != .* ]] || fail "an interrupted copy is left in the destination: $(basename "$path")"
    [ -n "${original_of[$sum]:-}" ] || fail "a partial or foreign file is in the destination: $(basename "$path")"
    copied[${original_of[$sum]}]=1
  done < <(find "$destination" -type f -exec sha256sum {} +)
  # An original is gone only when its complete copy is in the destination.
  for name in "${original_of[@]}"; do
    [ -e "$card/DCIM/100TEST/$name" ] || [ -n "${copied[$name]:-}" ] \
      || fail "the card original $name was deleted without a complete copy"
  done
}

check_index() {
  local integrity
  integrity=$(sqlite3 "$support/index.sqlite" "PRAGMA integrity_check")
  [ "$integrity" = ok ] || fail "the index is damaged: $integrity"
  [ "$(sqlite3 "$support/index.sqlite" "SELECT item_id FROM favorites ORDER BY item_id")" = "$favorites" ] \
    || fail "a favorite was lost"
  # Previews are named by item id; anything else is a leftover of an interrupted write.
  local leftovers
  leftovers=$(find "$support/Proxies" -type f ! -regex '.*/[0-9A-F-]+\(\.[a-z0-9]+\)+' -printf '%f\n' | head -5)
  [ -z "$leftovers" ] || fail "partial files in Proxies: $leftovers"
  [ -z "$(find "$support/Proxies" -type f -empty -printf x)" ] || fail "an empty file in Proxies"
}

# On a busy machine each round takes much longer; past the budget the suite ends early, once every
# phase has been cut at least once, so that it stays bounded to a few minutes.
budget=${QUORVIN_FAULTS_BUDGET_SECONDS:-240}
phases=(index previews import quit)
done_rounds=0
for round in $(seq 1 "$rounds"); do
  if [ "$round" -gt 4 ] && [ "$SECONDS" -gt "$budget" ]; then
    echo "the time budget of $budget s is spent: stopped after $done_rounds of $rounds rounds"
    break
  fi
  phase=${phases[$(( (round - 1) % 4 ))]}
  case $phase in
    index|quit) add_pictures 24 ;;
    previews) add_pictures 4; run_phase index || fail "indexing before the previews failed" ;;
    import) reset_card ;;
  esac
  window=${duration[$phase]:-${duration[index]}}
  delay=$(awk -v from="$started" -v to="$window" -v r="$RANDOM" \
    'BEGIN { if (to < from) from = 0; printf "%.3f", (from + (to - from) * r / 32768) / 1000 }')
  if [ "$phase" = quit ]; then
    quit_ms=$(awk -v d="$delay" 'BEGIN { printf "%d", d * 1000 }')
    # Files a kill of an earlier round failed (read while the process ended) stay failed.
    not_ready="SELECT COUNT(*) FROM files WHERE state != 2"
    before=$(sqlite3 "$support/index.sqlite" "$not_ready")
    run_phase quit || fail "the quit during indexing failed"
    run_phase index || fail "the run after the quit failed"
    check_index
    after=$(sqlite3 "$support/index.sqlite" "$not_ready")
    [ "$after" -le "$before" ] || fail "$((after - before)) files are not ready after a quit and a new start"
    done_rounds=$round
    continue
  fi
  phase_command "$phase"
  "${command[@]}" > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  [ "$phase" = import ] && check_import
  # The next start: the same work again, to its end.
  run_phase "$phase" || fail "the run after the kill failed"
  [ "$phase" = import ] && check_import
  check_index
  done_rounds=$round
done
echo "$done_rounds kills and quits: the index, the favorites, the previews and the card originals came through"

# SIGTERM, SIGINT and SIGHUP, sent to the run's whole process group as a logout, Ctrl+C in a terminal
# and a closed terminal send them, each while quick indexing reads files and while larger previews
# are rendered: each run ends as Quit ends it, with exit status 0, no file failed and no mark left;
# the next runs make every file ready.
# The kills above left marks that these runs, which run no start-up, keep as they are: a run reads
# when its own marks come in beside them.
marks=$support/reading.marks
marked() { grep '^\(file\|item\) ' "$marks" 2> /dev/null | sort || true; }
failed_files="SELECT COUNT(*) FROM files WHERE state = 3"
failed_before=$(sqlite3 "$support/index.sqlite" "$failed_files")
delay=0
for round in "index TERM" "index INT" "index HUP" "previews TERM" "previews INT" "previews HUP"; do
  read -r kind signal <<< "$round"
  phase="SIG$signal to the process group while reading ($kind)"
  if [ "$kind" = index ]; then add_pictures 24; else add_pictures 4; run_phase index || fail "indexing before the previews failed"; fi
  phase_command "$kind"
  left=$(marked)
  # A process group of its own, which the run leads: what is sent to it reaches no one else.
  setsid "${command[@]}" > /dev/null 2>&1 &
  pid=$!
  wait_until=$(( SECONDS + 60 ))
  until [ "$(marked)" != "$left" ] || ! kill -0 "$pid" 2> /dev/null; do
    [ "$SECONDS" -lt "$wait_until" ] || fail "no file was read within a minute"
    sleep 0.01
  done
  kill -"$signal" -- -"$pid" 2> /dev/null || true
  code=0
  wait "$pid" || code=$?
  [ "$code" = 0 ] || fail "SIG$signal ended the run with exit status $code"
  [ "$(marked)" = "$left" ] || fail "SIG$signal left files marked as being read: $(marked | head -3)"
  [ "$(sqlite3 "$support/index.sqlite" "$failed_files")" = "$failed_before" ] ||
    fail "files failed after SIG$signal: $(sqlite3 "$support/index.sqlite" "SELECT rel_path, error FROM files WHERE state = 3 LIMIT 3")"
  check_index
done
phase="after the signals"
run_phase index || fail "the run after the signals failed"
run_phase previews || fail "the larger previews after the signals failed"
not_ready=$(sqlite3 "$support/index.sqlite" "SELECT COUNT(*) FROM files WHERE state != 2")
[ "$not_ready" = 0 ] || fail "$not_ready files are not ready after the signals"
echo "SIGTERM, SIGINT and SIGHUP to the process group during quick indexing and larger previews ended as Quit: exit status 0, no file failed, every file ready"

# The destination goes away part way through an import with delete: it is renamed and an empty
# folder of its name takes its place, as an unplugged drive leaves its empty mount folder. Nothing
# is written into the new folder, and an original is gone only with its complete copy in the folder
# that was chosen.
phase="a destination that goes away"
delay=0
reset_card
"$probe" import "$support" "$card" "$destination" --delete > "$work/away.out" 2>&1 &
pid=$!
wait_until=$(( SECONDS + 60 ))
until [ -n "$(find "$destination" -name 'DSC_*' -print -quit)" ] || ! kill -0 "$pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$wait_until" ] || fail "the import made no copy within a minute"
  sleep 0.01
done
mv "$destination" "$work/Imported-away"
mkdir "$destination"
wait "$pid" || true
[ -z "$(ls -A "$destination")" ] || fail "the import wrote into the folder made in place of its destination"
chosen=$destination
destination=$work/Imported-away
check_import
destination=$chosen
grep -q "nothing more was copied" "$work/away.out" || [ -z "$(ls -A "$card/DCIM/100TEST")" ] \
  || fail "the import stopped without saying why: $(cat "$work/away.out")"
echo "a destination that went away part way stopped the import and the card kept what was not copied"

# Strangers' files among ordinary ones: a file whose reader crashes (the readers' test hook names
# it), a PNG whose text chunk declares 2 GB, and a PDF that draws one 400-megapixel picture ten
# times. The program never ends, only those three fail, every other file is ready with its larger
# preview, and a quit while the PDF renders ends the program within a second, failing nothing.
phase="strangers' files"
delay=0
mixed=$work/Mixed
mixed_support=$work/mixed-support
mkdir -p "$mixed"
for i in $(seq 1 8); do jpeg_variant "$work/base.jpg" "mixed $i" > "$mixed/IMG_M$i.JPG"; done
ffmpeg -loglevel error -i "$work/base.mp4" -c copy -metadata title="mixed a" "$mixed/clip-a.mp4"
ffmpeg -loglevel error -i "$work/base.mp4" -c copy -metadata title="mixed b" "$mixed/clip-b.mp4"
jpeg_variant "$work/base.jpg" "crashing" > "$mixed/crash.jpg"
python3 - "$mixed" <<'CRAFT'
import struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
header = chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 2, 0, 0, 0))
text = struct.pack('>I', 0x7ffffff0) + b'tEXt' + b'Comment\0abcd'
open(folder + '/huge-chunk.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + header + text)
side = 20000
packer = zlib.compressobj(9)
zeros = b'\0' * (1 << 24)
once = b''.join(packer.compress(zeros) for _ in range(side * side // len(zeros))) + packer.compress(b'\0' * (side * side % len(zeros))) + packer.flush()
twice = zlib.compress(once, 9)
draw = b''.join(b'q 600 0 0 800 0 0 cm /Im Do Q\n' for _ in range(10))
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d >>\nstream\n' % len(draw) + draw + b'\nendstream',
           b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 '
           b'/Filter [/FlateDecode /FlateDecode] /Length %d >>\nstream\n' % (side, side, len(twice)) + twice + b'\nendstream']
pdf, offsets = b'%PDF-1.4\n', []
for number, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b'%d 0 obj\n' % number + body + b'\nendobj\n'
table = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offsets)
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, table)
open(folder + '/slow.pdf', 'wb').write(pdf)
CRAFT
export QUORVIN_READER_FAULTS=crash=crash.jpg
"$probe" index "$mixed_support" "$mixed" > "$work/mixed.out" 2>&1 || fail "indexing strangers' files ended in error: $(tail -3 "$work/mixed.out")"
"$probe" previews "$mixed_support" > "$work/mixed.out" 2>&1 || fail "their previews ended in error: $(tail -3 "$work/mixed.out")"
mixed_sql() { sqlite3 "$mixed_support/index.sqlite" "$1"; }
[ "$(mixed_sql "SELECT rel_path, error LIKE '%could not be read: the reader crashed' FROM files WHERE state != 2")" = "crash.jpg|1" ] ||
  fail "not just the crashing file failed: $(mixed_sql "SELECT rel_path, state, error FROM files WHERE state != 2")"
[ "$(mixed_sql "SELECT group_concat(filename, ' ') FROM (SELECT filename FROM items WHERE full_error IS NOT NULL ORDER BY filename)")" = "huge-chunk.png slow.pdf" ] ||
  fail "not just the PNG and the PDF failed: $(mixed_sql "SELECT filename, full_error FROM items WHERE full_error IS NOT NULL")"
[ "$(mixed_sql "SELECT COUNT(*) FROM items WHERE full_error IS NULL AND proxy_ext IN ('heic', 'mp4')")" = 10 ] ||
  fail "not every other file has its larger preview: $(mixed_sql "SELECT filename, proxy_ext FROM items")"
quit_support=$work/quit-support
mkdir -p "$work/OnePdf"
cp "$mixed/slow.pdf" "$work/OnePdf/"
"$probe" index "$quit_support" "$work/OnePdf" > /dev/null 2>&1 || fail "indexing the PDF ended in error"
"$probe" previews "$quit_support" --quit-after 1500 > "$work/quit.out" 2>&1 || fail "the quit ended in error: $(cat "$work/quit.out")"
ended=$(grep -o 'ended in [0-9]* ms' "$work/quit.out" | cut -d' ' -f3)
[ -n "$ended" ] || fail "the PDF was no longer rendering when the program quit: $(cat "$work/quit.out")"
[ "$ended" -lt 1000 ] || fail "the quit during the PDF took $ended ms"
[ "$(sqlite3 "$quit_support/index.sqlite" "SELECT COUNT(*) FROM items WHERE full_error IS NULL AND proxy_ext = ''")" = 1 ] ||
  fail "the PDF of the quit failed or got a preview"
unset QUORVIN_READER_FAULTS
echo "strangers' files failed alone, every other file was ready, and a quit during the PDF took $ended ms"

# Readers that hang: eight photos whose readers never answer (the readers' test hook spins them),
# read by a program given two processors, so that two readers hang and the other readings wait for
# one. SIGTERM while they do: the program ends as Quit does, within 2 s, with exit status 0; the
# waiting readings start no reader, and no file fails.
phase="readers that hang, then SIGTERM"
hanging=$work/Hanging
hanging_support=$work/hanging-support
mkdir -p "$hanging"
hang_faults=
for i in $(seq 1 8); do
  jpeg_variant "$work/base.jpg" "hanging $i" > "$hanging/HANG_$i.JPG"
  hang_faults="$hang_faults${hang_faults:+,}hang=HANG_$i.JPG"
done
two_processors=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
QUORVIN_READER_FAULTS=$hang_faults taskset -c "$two_processors" "$probe" index "$hanging_support" "$hanging" \
  > "$work/hanging.out" 2>&1 &
pid=$!
wait_until=$(( SECONDS + 60 ))
until [ "$(grep -sc '^file ' "$hanging_support/reading.marks" || true)" -ge 2 ] 2> /dev/null; do
  kill -0 "$pid" 2> /dev/null || fail "the program ended before it read: $(cat "$work/hanging.out")"
  [ "$SECONDS" -lt "$wait_until" ] || fail "no file was read within a minute"
  sleep 0.01
done
quit_start=$(date +%s%N)
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
quit_ms=$(( ($(date +%s%N) - quit_start) / 1000000 ))
[ "$code" = 0 ] || fail "SIGTERM ended the program with exit status $code"
[ "$quit_ms" -lt 2000 ] || fail "the program took $quit_ms ms to end after SIGTERM"
[ "$(sqlite3 "$hanging_support/index.sqlite" "SELECT COUNT(*) FROM files WHERE state = 3")" = 0 ] ||
  fail "files failed during the quit: $(sqlite3 "$hanging_support/index.sqlite" "SELECT rel_path, error FROM files WHERE state = 3 LIMIT 3")"
echo "SIGTERM while eight readers hung or waited ended the program in $quit_ms ms, failing no file"

# Rebuild Index killed part way, as a crash or a kill -9 ends it: the next start lists every file
# again and makes it ready, and each favorite comes back to the item of its picture. A whole
# rebuild is timed first, from its "rebuilding" to its end; the kill lands at a random moment of it.
phase="Rebuild Index killed"
delay=0
rebuild_home=$work/rebuild-home
rebuild_support=$work/rebuild-support
mkdir -p "$rebuild_home/Pictures"
for i in $(seq 1 36); do jpeg_variant "$work/base.jpg" "rebuilt $i" > "$rebuild_home/Pictures/IMG_R$i.JPG"; done
rebuild_sql() { sqlite3 "$rebuild_support/index.sqlite" "$1"; }
HOME=$rebuild_home "$probe" startup "$rebuild_support" > "$work/rebuild.out" 2>&1 \
  || fail "the first start failed: $(tail -3 "$work/rebuild.out")"
rebuild_sql "INSERT INTO favorites (workspace_id, item_id, added_at) SELECT 'everything', item_id, 0 FROM files WHERE
  rel_path IN ('Pictures/IMG_R3.JPG', 'Pictures/IMG_R17.JPG')"
favorite_files="SELECT group_concat(rel_path, ' ') FROM (SELECT f.rel_path FROM favorites v JOIN files f ON
  f.item_id = v.item_id ORDER BY f.rel_path)"
check_rebuilt() {
  [ "$(rebuild_sql "SELECT state, COUNT(*) FROM files GROUP BY state")" = "2|36" ] ||
    fail "$1: not every file is indexed and ready: $(rebuild_sql "SELECT state, COUNT(*) FROM files GROUP BY state")"
  [ "$(rebuild_sql "$favorite_files")" = "Pictures/IMG_R17.JPG Pictures/IMG_R3.JPG" ] ||
    fail "$1: the favorites did not come back: $(rebuild_sql "$favorite_files")"
  [ "$(rebuild_sql "PRAGMA integrity_check")" = ok ] || fail "$1: the index is damaged"
}
check_rebuilt "the first start"
# Starts Rebuild Index in the background and returns once it has begun.
start_rebuild() {
  coproc REBUILD { HOME=$rebuild_home exec "$probe" startup "$rebuild_support" --rebuild 2> /dev/null; }
  rebuild_pid=$REBUILD_PID
  local said=""
  read -r -u "${REBUILD[0]}" said || true
  [ "$said" = rebuilding ] || fail "the rebuild did not begin: $said"
}
start_rebuild
began=$(date +%s%N)
wait "$rebuild_pid" || fail "the whole rebuild failed"
rebuild_ms=$(( ($(date +%s%N) - began) / 1000000 + 1 ))
check_rebuilt "the whole rebuild"
delay=$(awk -v to="$rebuild_ms" -v r="$RANDOM" 'BEGIN { printf "%.3f", to * r / 32768 / 1000 }')
start_rebuild
pid=$rebuild_pid
sleep "$delay"
kill -KILL "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
HOME=$rebuild_home "$probe" startup "$rebuild_support" > "$work/rebuild.out" 2>&1 \
  || fail "the start after the killed rebuild failed: $(tail -3 "$work/rebuild.out")"
check_rebuilt "the start after the rebuild was killed ${delay}s into its ${rebuild_ms} ms"
echo "Rebuild Index killed ${delay}s into its ${rebuild_ms} ms was finished by the next start: every file ready, the favorites back"

# The index's disk fills up during quick indexing: the support folder is on a small tmpfs whose
# space a filler file takes but for a little, enough for the start and a batch or so. The batch
# whose transaction meets the full disk writes nothing and its files wait, none failed; once the
# filler goes, the next run makes every file ready.
phase="a full disk"
if [ -z "${QUORVIN_FAULTS_INSIDE:-}" ]; then
  echo "skipped the full-disk case: this machine allows no private mount namespace"
  exit 0
fi
mkdir -p "$small_disk"
if ! mount -t tmpfs -o size=8m quorvin-small-disk "$small_disk" 2> /dev/null; then
  echo "skipped the full-disk case: no tmpfs can be mounted here"
  exit 0
fi
full_support=$small_disk/support
burst=$work/Burst
mkdir -p "$full_support" "$burst"
# Small pictures without a thumbnail of their own: quick indexing writes no preview of them, only rows.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x240" -frames:v 1 -q:v 3 "$work/small.jpg"
for i in $(seq 1 120); do jpeg_variant "$work/small.jpg" "burst $i" > "$burst/IMG_$i.JPG"; done
"$probe" sync "$full_support/index.sqlite" "$burst" > /dev/null 2>&1 || fail "the scan of the pictures failed"
full_sql() { sqlite3 "$full_support/index.sqlite" "$1"; }
[ "$(full_sql "SELECT COUNT(*) FROM files WHERE state = 0")" = 120 ] || fail "the scan did not list the 120 files"
# All the space but 512 KiB goes to the filler.
dd if=/dev/zero of="$small_disk/filler" bs=64k 2> /dev/null || true
truncate -s -512K "$small_disk/filler"
"$probe" index "$full_support" "$burst" > "$work/full.out" 2>&1 || fail "indexing on a full disk ended in error: $(tail -3 "$work/full.out")"
grep -q "waits: database or disk is full" "$work/full.out" || fail "no batch met the full disk: $(tail -3 "$work/full.out")"
[ "$(full_sql "SELECT COUNT(*) FROM files WHERE state NOT IN (0, 2)")" = 0 ] ||
  fail "files failed on a full disk: $(full_sql "SELECT state, error FROM files WHERE state NOT IN (0, 2) LIMIT 3")"
waiting=$(full_sql "SELECT COUNT(*) FROM files WHERE state = 0")
[ "$waiting" -gt 0 ] || fail "every file was written: the disk was never full"
# Nothing of a batch that did not commit: a waiting file has no item, and every item has its ready file.
[ "$(full_sql "SELECT COUNT(*) FROM files WHERE state = 0 AND (item_id IS NOT NULL OR quick_hash IS NOT NULL)")" = 0 ] ||
  fail "a waiting file holds part of a batch that did not commit"
[ "$(full_sql "SELECT COUNT(*) FROM items WHERE id NOT IN (SELECT item_id FROM files WHERE state = 2)")" = 0 ] ||
  fail "an item of a batch that did not commit is in the index"
rm "$small_disk/filler"
"$probe" index "$full_support" "$burst" > "$work/full.out" 2>&1 || fail "indexing after space returned failed: $(tail -3 "$work/full.out")"
[ "$(full_sql "SELECT state, COUNT(*) FROM files GROUP BY state")" = "2|120" ] ||
  fail "not every file is ready once there is space: $(full_sql "SELECT state, COUNT(*) FROM files GROUP BY state")"
[ "$(full_sql "PRAGMA integrity_check")" = ok ] || fail "the index on the full disk is damaged"
echo "a batch that met a full disk wrote nothing, $waiting files waited without failing, and all were ready once there was space"
