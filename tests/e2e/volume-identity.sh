#!/usr/bin/env bash
# Usage: volume-identity.sh QUORVIN_PROBE
# Volumes without a UUID that share their mount source, with the real sources mounts have: a loop
# device let go and given to another disk image made in the same second (mkfs.ext4 gives the root
# folder a birth time in whole seconds), a tmpfs unmounted and another mounted on its folder, and a
# tmpfs mounted over the one that holds the source. Each time the probe's scan of the source finds
# it unavailable and its 80 rows stay; the drive put back on the loop device is the same source again
# and loses nothing, also under the identity an earlier build recorded. A drive whose file system keeps
# no birth times can be added, and is told apart from its twin; a drive made with no UUID, whose twin
# of the same second nothing tells apart from it, and a ramfs, which keeps nothing that tells it
# apart, are said to be so, and lose no row. The probe runs as an unprivileged user, who cannot read a loop device's
# superblock, and the namespace's own empty udev database leaves every volume without a UUID, as for
# a user on a machine without udev.
# Needs a private mount namespace, loop devices, mkfs.ext4, sqlite3 and setpriv; exits 77 (skipped)
# with the reason where one is missing.
set -euo pipefail
probe=$(realpath "$1")

if [ -z "${QUORVIN_VOLUMES_INSIDE:-}" ]; then
  if ! unshare -m --propagation private true 2> /dev/null; then
    echo "skipped: this machine allows no private mount namespace"
    exit 77
  fi
  export QUORVIN_VOLUMES_INSIDE=1
  exec unshare -m --propagation private bash "$0" "$probe"
fi

. "$(dirname "$0")/../support/require-tools.sh"
require_tools sqlite3 mkfs.ext4 losetup setpriv

# What the user runs: the probe and the look at its index, as the unprivileged user "nobody".
as_user() { HOME=$work setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
work=$(mktemp -d)
chown 65534:65534 "$work"
if ! as_user test -x "$probe"; then
  echo "skipped: the user nobody cannot run $probe"
  exit 77
fi
loop=""
cleanup() {
  umount -R /mnt 2> /dev/null || true
  [ -z "$loop" ] || losetup -d "$loop" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The namespace's own /mnt and udev database: nothing of the machine's shows.
mount -t tmpfs tmpfs /mnt
mkdir -p /run/udev
mount -t tmpfs tmpfs /run/udev
index=$work/index.sqlite
rows() { as_user sqlite3 "$index" "SELECT COUNT(*) FROM files f JOIN sources s ON s.id = f.source_id WHERE s.root_path = '$1'"; }
fill() { for i in $(seq 1 "$2"); do printf 'picture %s %s' "$1" "$i" > "$1/IMG_$i.JPG"; done; }

# Scans the folder into its source and expects the source to be found unavailable, its rows kept,
# because its volume is not the one mounted there.
expect_unavailable() {
  local folder=$1 what=$2 out
  out=$(as_user "$probe" sync "$index" "$folder" 2>&1) && fail "$what was taken for the source's volume: $out"
  echo "$out" | grep -q "is unavailable: its volume \".*\" is not mounted there" || fail "the scan on $what failed otherwise: $out"
  [ "$(rows "$folder")" = 80 ] || fail "$what deleted rows: $(rows "$folder") of 80 left"
  echo "$what: the source is unavailable, its 80 rows kept"
}

expect_synced() {
  local folder=$1 what=$2 deleted=$3 out
  out=$(as_user "$probe" sync "$index" "$folder" 2>&1) || fail "the scan of $what failed: $out"
  echo "$out" | grep -q "deleted $deleted," || fail "the scan of $what: $out"
}

# Two disk images made in the same second (mkfs.ext4 reads the time from E2FSPROGS_FAKE_TIME).
made_together() {
  local image
  for image in "$@"; do
    truncate -s 16M "$image"
    E2FSPROGS_FAKE_TIME=1700000000 mkfs.ext4 -q -F ${EXT4_OPTIONS:-} "$image" > /dev/null 2>&1
  done
}

# A drive on a loop device, unplugged; the loop device goes to another disk image.
made_together "$work/drive.img" "$work/other.img"
if ! loop=$(losetup -f --show "$work/drive.img" 2> /dev/null); then
  echo "skipped: no loop device can be set up here"
  exit 77
fi
mkdir -p /mnt/Drive
mount "$loop" /mnt/Drive || { echo "skipped: no loop device can be mounted here"; exit 77; }
fill /mnt/Drive 80
expect_synced /mnt/Drive "the drive" 0
[ "$(rows /mnt/Drive)" = 80 ] || fail "the drive's scan did not list 80 files"
umount /mnt/Drive
losetup -d "$loop"
losetup "$loop" "$work/other.img"
mount "$loop" /mnt/Drive
fill /mnt/Drive 3
expect_unavailable /mnt/Drive "another disk image on the reused $loop"
umount /mnt/Drive
losetup -d "$loop"
losetup "$loop" "$work/drive.img"
mount "$loop" /mnt/Drive
expect_synced /mnt/Drive "the drive put back" 0
[ "$(rows /mnt/Drive)" = 80 ] || fail "the drive put back lost rows: $(rows /mnt/Drive) of 80 left"
echo "the drive put back on $loop is the same source: 80 rows"
# Without a UUID, the drive is known by its mount source, its root folder's birth time (the same
# second as the other image's) and its file system's id. An earlier build recorded the first two alone.
identity=$(as_user sqlite3 "$index" "SELECT volume_uuid FROM sources WHERE root_path = '/mnt/Drive'")
case "$identity" in
  "mount:ext4:$loop#born:1700000000.000000000#fsid:"*) ;;
  *) fail "the drive was not recorded by its mount source, birth time and file-system id: $identity" ;;
esac
as_user sqlite3 "$index" "UPDATE sources SET volume_uuid = '${identity%%#fsid:*}' WHERE root_path = '/mnt/Drive'"
expect_synced /mnt/Drive "the drive under the identity an earlier build recorded" 0
[ "$(rows /mnt/Drive)" = 80 ] || fail "the drive under its earlier identity lost rows"
umount /mnt/Drive
losetup -d "$loop"

# A drive whose file system keeps no birth times (128-byte inodes) can be added, and a twin made in
# the same second on the same loop device is not taken for it.
EXT4_OPTIONS="-I 128" made_together "$work/old.img" "$work/old-twin.img"
losetup "$loop" "$work/old.img"
mount "$loop" /mnt/Drive
mkdir /mnt/Drive/Old
fill /mnt/Drive/Old 80
expect_synced /mnt/Drive/Old "the drive without birth times" 0
[ "$(rows /mnt/Drive/Old)" = 80 ] || fail "the drive without birth times was not scanned: $(rows /mnt/Drive/Old) rows"
umount /mnt/Drive
losetup -d "$loop"
losetup "$loop" "$work/old-twin.img"
mount "$loop" /mnt/Drive
mkdir /mnt/Drive/Old
fill /mnt/Drive/Old 3
expect_unavailable /mnt/Drive/Old "its twin made in the same second"
umount /mnt/Drive
losetup -d "$loop"

# Disk images made in the same second with no UUID (mkfs.ext4 -U clear) have 0 for their file
# system's id and share their root folder's birth second: nothing tells them apart. A source there
# is never scanned, and the one an earlier build scanned, recorded by its mount source and that
# second, keeps its 80 rows when the other image takes the loop device; each scan says why.
expect_indistinct() {
  local folder=$1 what=$2 kept=$3 out
  out=$(as_user "$probe" sync "$index" "$folder" 2>&1) && fail "$what was scanned: $out"
  echo "$out" | grep -q "is unavailable: nothing tells its volume \"Drive\" apart from another volume mounted from $loop" \
    || fail "the scan on $what did not say why: $out"
  [ "$(rows "$folder")" = "$kept" ] || fail "$what changed the rows: $(rows "$folder") of $kept left"
  echo "$what: nothing tells it apart, $kept rows kept"
}
EXT4_OPTIONS="-U clear" made_together "$work/bare.img" "$work/bare-twin.img"
losetup "$loop" "$work/bare.img"
mount "$loop" /mnt/Drive
mkdir /mnt/Drive/Bare
fill /mnt/Drive/Bare 80
expect_indistinct /mnt/Drive/Bare "a drive without a UUID" 0
as_user sqlite3 "$index" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) INSERT INTO files
  (source_id, rel_path, size, mtime) SELECT s.id, 'IMG_' || n.i || '.JPG', 1, 0 FROM sources s, n WHERE s.root_path = '/mnt/Drive/Bare'"
expect_indistinct /mnt/Drive/Bare "the drive without a UUID, as an earlier build scanned it" 80
umount /mnt/Drive
losetup -d "$loop"
losetup "$loop" "$work/bare-twin.img"
mount "$loop" /mnt/Drive
mkdir /mnt/Drive/Bare
fill /mnt/Drive/Bare 3
expect_indistinct /mnt/Drive/Bare "its twin without a UUID made in the same second" 80
umount /mnt/Drive
losetup -d "$loop"
loop=""

# A ramfs keeps no birth time and has its device number for an id: nothing tells it apart from
# another ramfs mounted on its folder, and the scan says so rather than that it is not mounted.
mkdir -p /mnt/Memory
mount -t ramfs ramfs /mnt/Memory
fill /mnt/Memory 3
out=$(as_user "$probe" sync "$index" /mnt/Memory 2>&1) && fail "a ramfs was scanned: $out"
echo "$out" | grep -q "is unavailable: nothing tells its volume \"Memory\" apart from another volume mounted from ramfs" \
  || fail "the scan of a ramfs did not say why: $out"
[ "$(rows /mnt/Memory)" = 0 ] || fail "the ramfs was scanned"
umount /mnt/Memory
echo "a ramfs is said to be told apart by nothing"

# A tmpfs, unmounted, and another mounted on its folder.
mkdir -p /mnt/Card
mount -t tmpfs tmpfs /mnt/Card
fill /mnt/Card 80
expect_synced /mnt/Card "the tmpfs" 0
umount /mnt/Card
mount -t tmpfs tmpfs /mnt/Card
fill /mnt/Card 3
expect_unavailable /mnt/Card "another tmpfs on its folder"
umount /mnt/Card

# A tmpfs mounted over the one that holds the source.
mount -t tmpfs tmpfs /mnt/Card
fill /mnt/Card 80
as_user sqlite3 "$index" "DELETE FROM files; DELETE FROM folders; DELETE FROM sources WHERE root_path = '/mnt/Card'"
expect_synced /mnt/Card "the lower tmpfs" 0
mount -t tmpfs tmpfs /mnt/Card
fill /mnt/Card 3
expect_unavailable /mnt/Card "a tmpfs mounted over it"
umount /mnt/Card
expect_synced /mnt/Card "the lower tmpfs uncovered" 0
[ "$(rows /mnt/Card)" = 80 ] || fail "the lower tmpfs lost rows"
echo "volumes that share their mount source are told apart; nothing was deleted"
