#!/usr/bin/env bash
# Usage: hostile-probe.sh QUORVIN_PROBE
# Every hostile fixture (tests/fixtures/hostile) through every media command of quorvin-probe, as
# people reproduce what the program does: each command ends with a sentence, nothing crashes, and
# the probe itself stays within 300 MB of data (its readers, which decode, keep their own limit).
# Then each command once more with its reader made to crash on the file: each says the reader
# crashed, so none of them decodes in the probe's own process.
set -euo pipefail
probe=$(realpath "$1")
reader=$(dirname "$probe")/quorvin-reader
fixtures=$(realpath "$(dirname "$0")/../fixtures/hostile")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"

# The reader takes back the data limit the probe is held to.
cat > "$work/reader" <<WRAPPER
#!/bin/sh
ulimit -S -d unlimited
exec "$reader" "\$@"
WRAPPER
chmod +x "$work/reader"
export QUORVIN_READER=$work/reader

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Runs the probe with its data held to 300 MB; sets status and sentence (the last line it wrote).
run() {
  status=0
  local output
  output=$( (ulimit -S -d $((300 * 1024)); exec "$probe" "$@") 2>&1) || status=$?
  sentence=$(tail -n 1 <<< "$output")
}

commands() {   # FILE: the media commands on FILE, one a line
  local file=$1
  echo "info $file"
  echo "thumb $file $work/out.jpg"
  echo "proxy $file $work/out.heic"
  echo "poster $file $work/out.jpg"
  echo "vproxy $file $work/out.mp4"
}

for fixture in "$fixtures"/*.png "$fixtures"/*.exr "$fixtures"/*.jpg; do
  while read -r -a command; do
    run "${command[@]}"
    echo "${command[0]} $(basename "$fixture"): status $status: $sentence"
    if [ "$status" -gt 1 ]; then
      fail "${command[0]} $(basename "$fixture") ended with status $status"
    elif [ -z "$sentence" ]; then
      fail "${command[0]} $(basename "$fixture") ended without a word"
    elif grep -qi 'bad_alloc\|out of memory' <<< "$sentence"; then
      fail "${command[0]} $(basename "$fixture") ran out of memory in the probe: $sentence"
    fi
  done < <(commands "$fixture")
done

for fixture in "$fixtures"/*.png "$fixtures"/*.jpg; do
  while read -r -a command; do
    QUORVIN_READER_FAULTS=crash=$(basename "$fixture") run "${command[@]}"
    grep -q 'reader crashed' <<< "$sentence" ||
      fail "${command[0]} $(basename "$fixture") was not read by a reader: status $status: $sentence"
  done < <(commands "$fixture")
done

[ "$failed" = 0 ] && echo "every hostile fixture ended with its sentence, in a reader"
exit "$failed"
