#!/usr/bin/env bash
# A long ordinary clip gets its video proxy through the program's own road (quick indexing, then the
# larger previews, whose export runs in a reader within the time the clip's duration and frame size
# allow), and what that export costs against ffmpeg's with the same encoder settings.
#   the clip: MINUTES (default 10) of 1080p at 30 frames a second and about 0.8 Mbit/s, as a screen
#   recording is, with sound
# Reports whether the proxy was made, and the processor time (user and system, the reader's
# included) of the larger previews and of ffmpeg.
# Writes bench/results/long_clip.md.
# Usage: scripts/bench long_clip        (builds build/ first)
#    or  [MINUTES=N] bash bench/long_clip.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
probe=$(realpath "$build/quorvin-probe")
minutes=${MINUTES:-10}
seconds=$((minutes * 60))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share
mkdir -p "$work/clips"

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$seconds" -f lavfi -i "sine=f=440:d=$seconds" \
  -c:v libx264 -preset ultrafast -tune stillimage -b:v 700k -maxrate 800k -bufsize 2M -pix_fmt yuv420p \
  -c:a aac -b:a 64k -shortest "$work/clips/recording.mp4"
size_mb=$(( $(stat -c %s "$work/clips/recording.mp4") / 1000000 ))

# Processor time of a command and the children it waited for, in seconds; its output into $work/out.txt.
cpu_seconds() {
  /usr/bin/time -o "$work/time.txt" -f '%U %S' "$@" > "$work/out.txt" 2>&1 || true
  awk '{ print $1 + $2 }' "$work/time.txt"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%H:%M)
"$probe" index "$work/support" "$work/clips" > /dev/null
ours=$(cpu_seconds "$probe" previews "$work/support")
made=$(sqlite3 "$work/support/index.sqlite" "SELECT COUNT(*) FROM items WHERE proxy_ext = 'mp4'")
outcome=$(sqlite3 "$work/support/index.sqlite" "SELECT COALESCE(full_error, 'no proxy') FROM items")
reference=$(cpu_seconds ffmpeg -y -i "$work/clips/recording.mp4" -vf scale=-2:720 -c:v libx264 -preset veryfast \
  -crf 23 -c:a aac -b:a 128k -movflags +faststart "$work/reference.mp4")
verdict=$([ "$made" = 1 ] && echo "made" || echo "NOT made: $outcome")
echo "${minutes}-minute 1080p clip ($size_mb MB): proxy $verdict; processor time ours $ours s, ffmpeg $reference s"

{
  echo "# A long clip's video proxy"
  echo
  echo "Command: \`${MINUTES:+MINUTES=$MINUTES }bash bench/long_clip.sh $build\` ($(date -u +%Y-%m-%d), $started–$(date -u +%H:%M) UTC,"
  echo "$(getconf _NPROCESSORS_ONLN) CPUs; load average (1, 5, 15 minutes) $load_before at the start,"
  echo "$(cut -d' ' -f1-3 /proc/loadavg) at the end)."
  echo
  echo "A ${minutes}-minute 1080p clip at 30 frames a second and about 0.8 Mbit/s with sound ($size_mb MB, made by ffmpeg),"
  echo "indexed by \`quorvin-probe index\` and given its larger previews by \`quorvin-probe previews\`, whose export runs"
  echo "in a reader; against \`ffmpeg\` with the same settings (x264 veryfast, CRF 23, AAC 128k, 720 lines). Processor"
  echo "time is user and system time, the readers' included."
  echo
  echo "| Clip | proxy | ours | ffmpeg |"
  echo "|---|---|---:|---:|"
  echo "| ${minutes} min 1080p, $size_mb MB | $verdict | $ours s | $reference s |"
} > bench/results/long_clip.md
