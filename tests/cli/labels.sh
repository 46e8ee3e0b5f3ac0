# Sourced by tests/cli_test.sh.

# fat_edit IMAGE WHAT: changes a FAT volume's labels in place. WHAT: "boot LABEL" writes the boot
# sector's copy; "root LABEL" rewrites the root directory's volume-label entry; "erase" marks
# that entry deleted (0xe5).
fat_edit() {
  python3 - "$@" <<'PY'
import struct, sys
image, what = sys.argv[1], sys.argv[2:]
with open(image, "r+b") as f:
    boot = f.read(512)
    sector, per_cluster, reserved, fats, entries = struct.unpack_from("<HBHBH", boot, 11)
    fat16 = struct.unpack_from("<H", boot, 22)[0]
    if fat16:
        root, label_at = (reserved + fats * fat16) * sector, 43
    else:
        fat32, cluster = struct.unpack_from("<II", boot, 36)[0], struct.unpack_from("<I", boot, 44)[0]
        root = (reserved + fats * fat32 + (cluster - 2) * per_cluster) * sector
        label_at = 71
    if what[0] == "boot":
        f.seek(label_at)
        f.write(what[1].encode().ljust(11)[:11])
    else:
        f.seek(root)
        directory = f.read(4096)
        for at in range(0, len(directory), 32):
            if directory[at + 11] == 0x08:
                f.seek(root + at)
                f.write(what[1].encode().ljust(11)[:11] if what[0] == "root" else b"\xe5")
                break
PY
}

# poke FILE OFFSET HEX: writes the bytes HEX spells at OFFSET of FILE.
poke() {
  python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2], 0)); f.write(bytes.fromhex(sys.argv[3]))' "$@"
}

# ntfs_record3 FILE TEXT: writes TEXT over the start of MFT record 3 ($Volume) of the NTFS on FILE.
ntfs_record3() {
  python3 - "$@" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    sector, per_cluster = struct.unpack_from("<HB", boot, 11)
    mft, per_record = struct.unpack_from("<Q", boot, 0x30)[0], struct.unpack_from("<b", boot, 0x40)[0]
    record = per_record * per_cluster * sector if per_record > 0 else 1 << -per_record
    f.seek(mft * per_cluster * sector + 3 * record)
    f.write(sys.argv[2].encode())
PY
}

# luks2_format LABEL FILE: a LUKS2 header with LABEL on FILE, quick to derive.
luks2_format() {
  printf 'passphrase' | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 \
    --pbkdf-force-iterations 1000 --label "$1" "$2" -
}

# md_superblock FILE VERSION: a Linux RAID member's superblock on FILE as md lays it out
# (these machines have no md driver to write one): version 1.2 at 4 KiB, named "tulvo:lab",
# or 0.90 in the last 64 KiB-aligned 64 KiB; a one-disk RAID1, its sums right.
md_superblock() {
  python3 - "$@" <<'PY'
import os, struct, sys
name, version = sys.argv[1], sys.argv[2]
size = os.path.getsize(name)
uuid = bytes.fromhex("0123456789abcdef0011223344556677")
def folded(data, skip):
    total = sum(struct.unpack_from("<I", data, i)[0] for i in range(0, len(data) - len(data) % 4, 4)
                if i != skip)
    if len(data) % 4 == 2:
        total += struct.unpack_from("<H", data, len(data) - 2)[0]
    return (total & 0xFFFFFFFF) + (total >> 32)
if version == "1.2":
    at, sb = 4096, bytearray(256 + 2)
    struct.pack_into("<III", sb, 0, 0xA92B4EFC, 1, 0)
    sb[16:32] = uuid
    sb[32:41] = b"tulvo:lab"
    struct.pack_into("<QiiQii", sb, 64, 1700000000, 1, 0, (size - 2 * 1048576) // 512, 0, 1)
    struct.pack_into("<QQQ", sb, 128, 2048, (size - 2 * 1048576) // 512, at // 512)
    sb[168:184] = bytes(range(16))
    struct.pack_into("<QQQ", sb, 192, 1700000000, 1, 2 ** 64 - 1)
    struct.pack_into("<I", sb, 220, 1)
    struct.pack_into("<I", sb, 216, folded(sb, 216) & 0xFFFFFFFF)
else:
    at, sb = (size & ~0xFFFF) - 0x10000, bytearray(4096)
    words = {0: 0xA92B4EFC, 2: 90, 6: 1700000000, 7: 1, 8: (size & ~0xFFFF) // 1024 - 64,
             9: 1, 10: 1, 32: 1700000000, 33: 1, 34: 1, 35: 1}
    for word, value in words.items():
        struct.pack_into("<I", sb, 4 * word, value)
    sb[20:24] = uuid[0:4]
    sb[52:64] = uuid[4:16]
    struct.pack_into("<I", sb, 4 * 38, folded(sb, 4 * 38) & 0xFFFFFFFF)
with open(name, "r+b") as f:
    f.seek(at)
    f.write(sb)
PY
}

# format_header FILE FORMAT: the header of a format no Debian tool makes here, written into FILE
# as the format's documentation lays it out (tests/support/format_header.py names them).
format_header() {
  python3 "$support_dir/format_header.py" "$@"
}

# hibernation_image FILE: a hibernation image's signature where a swap area's is.
hibernation_image() {
  printf 'S1SUSPEND' | dd of="$1" bs=1 seek=4086 conv=notrunc status=none
}

# labels_image ROW_TOOLS SIZE_MIB COMMAND...: disk.img, an MBR (disk id 0x4c414245) with one
# Linux partition at sector 2049 (LBA 2048) holding what COMMAND made of a SIZE_MIB file.
labels_image() {
  local size=$1
  shift
  rm -f disk.img fs.img && truncate -s "$((size + 2))M" disk.img && truncate -s "${size}M" fs.img
  printf 'label: dos\nlabel-id: 0x4c414245\nstart=2048, size=%d, type=83, bootable\n' \
    $((size * 2048)) | sfdisk -q disk.img >/dev/null 2>&1 || return 1
  # The tools read non-ASCII labels in the encoding of the locale: UTF-8, whatever the caller's.
  (export LC_ALL=C.UTF-8 && eval "$*") >tool_output 2>&1 </dev/null || return 1
  dd if=fs.img of=disk.img bs=512 seek=2048 conv=notrunc,sparse status=none
}

# expect_as_oracles CASE IMAGE: the table of IMAGE, as JSON and as text, agrees with blkid,
# sfdisk and mmls (tests/support/partition_oracle.py), and python's json module reads it.
expect_as_oracles() {
  local missing
  missing=$(missing_tool blkid python3)
  if [ -n "$missing" ]; then
    skip "$1: the check against blkid and sfdisk ($missing is not installed)"
    return
  fi
  run -q --partitions=json "$2" oracle.json
  expect_status "$1: --partitions=json" 0
  if python3 -m json.tool oracle.json >/dev/null 2>json_error; then pass; else
    fail "$1: the JSON does not parse: $(head -n 2 json_error)"
  fi
  run -q --partitions "$2" oracle.txt
  if python3 "$support_dir/partition_oracle.py" "$2" oracle.json oracle.txt >oracle.out; then
    pass
  else
    fail "$1: the system's tools disagree: $(tr '\n' ';' <oracle.out)"
  fi
}

# expect_labels_row TOOLS SIZE_MIB COMMAND EXPECTED: a row of group_labels' table.
expect_labels_row() {
  local missing
  # shellcheck disable=SC2086
  missing=$(missing_tool ${1//+/ })
  if [ -n "$missing" ]; then
    skip "labels: $3 ($missing is not installed)"
    return
  fi
  labels_image "$2" "$3" || { fail "labels: $3 failed: $(tail -n 3 tool_output)"; return; }
  expect_as_oracles "labels: $3" disk.img
  run -q --partitions disk.img table.out
  sed -n 's/^   p1  .*  Linux 0x83  boot  \(.*\)  PARTUUID=4c414245-01$/\1/p' table.out |
    sed 's/  UUID=[^ ]*$//' >shown
  printf '%s\n' "$4" >expected_shown
  expect_file "labels: $3: the filesystem shown" expected_shown shown
}

# zfs_pool FILE NAME: a ZFS pool NAME on FILE as its one vdev, exported again (kept out of the
# system's pool cache).
zfs_pool() {
  zpool create -o cachefile=none -m none "$2" "$PWD/$1" && zpool export "$2"
}

# zfs_daemon_start: the ZFS daemon zpool talks to, started unless one runs; zfs_daemon is
# then the process id of the one started. Fails when none answers.
zfs_daemon_start() {
  zpool list >/dev/null 2>&1 && return 0
  zfs-fuse --no-daemon --no-kstat-mount >zfs-fuse.out 2>&1 &
  local daemon=$! tries=0
  # It answers once its socket is up, a fraction of a second after it starts.
  until zpool list >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 50 ] || ! kill -0 "$daemon" 2>/dev/null; then
      kill "$daemon" 2>/dev/null
      wait "$daemon" 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
  zfs_daemon=$daemon
}

# ZFS pool members, made by zfs-fuse: its daemon is started for them (where none runs) and
# stopped after them; it takes a few seconds to end, which the other rows overlap (zfs_daemon
# is left for group_labels to wait for).
labels_zfs() {
  local missing
  missing=$(missing_tool zpool zfs-fuse)
  if [ -n "$missing" ]; then
    skip "labels: ZFS pools ($missing is not installed)"
    return
  fi
  if ! zfs_daemon_start; then
    skip "labels: ZFS pools (the zfs-fuse daemon does not start: $(head -n 1 zfs-fuse.out))"
    return
  fi
  local tools size command expected
  while IFS='|' read -r tools size command expected; do
    expect_labels_row "$tools" "$size" "$command" "$expected"
  done <<'IMAGES'
zpool|64|zfs_pool fs.img tulvopool|zfs_member "tulvopool"
zpool|64|zfs_pool fs.img endlabels && dd if=/dev/zero of=fs.img bs=256K count=2 conv=notrunc status=none|zfs_member "endlabels"
IMAGES
  if [ -n "$zfs_daemon" ]; then kill "$zfs_daemon"; fi
}

# Labels, types and identifiers as blkid reads them, over an image for each format: one row an
# image (the tools it needs, its size, the commands that made fs.img) and what the partition's
# line says of it, UUID left aside (blkid checks that).
group_labels() {
  local missing
  missing=$(missing_tool sfdisk blkid python3)
  if [ -n "$missing" ]; then
    skip "labels: $missing is not installed"
    return
  fi
  local zfs_daemon=
  labels_zfs
  local tools size command expected
  while IFS='|' read -r tools size command expected; do
    expect_labels_row "$tools" "$size" "$command" "$expected"
  done <<'IMAGES'
mkfs.vfat|8|mkfs.vfat -F 32 -n BOTH fs.img|FAT32 "BOTH"
mkfs.vfat+mlabel|8|mkfs.vfat -F 16 -s 1 -n OLD fs.img && mlabel -i fs.img ::NewLabel|FAT16 "NEWLABEL"
mkfs.vfat+fatlabel|8|mkfs.vfat -F 12 fs.img && fatlabel fs.img FIXED|FAT12 "FIXED"
mkfs.vfat|8|mkfs.vfat -F 16 -s 1 fs.img && fat_edit fs.img boot BOOTONLY|FAT16
mkfs.vfat|8|mkfs.vfat -F 16 -s 1 -n ROOTONLY fs.img && fat_edit fs.img boot 'NO NAME'|FAT16 "ROOTONLY"
mkfs.vfat|8|mkfs.vfat -F 32 -n ERASED fs.img && fat_edit fs.img erase|FAT32
mkfs.vfat|8|mkfs.vfat -F 16 -s 1 -n ROOTLBL fs.img && fat_edit fs.img root 'NO NAME'|FAT16 "NO NAME"
mkfs.vfat|8|mkfs.vfat -F 16 -s 1 fs.img|FAT16
mkfs.exfat|8|mkfs.exfat -L 'Новый том' fs.img|exFAT "Новый том"
mkfs.exfat|8|mkfs.exfat -L "$(printf 'txt\u202egpj')" fs.img|exFAT "txt?gpj"
mkntfs|8|mkntfs -q -F -Q -L 'Données' fs.img|NTFS "Données"
mke2fs|8|mke2fs -q -F -O journal_dev -L jdev fs.img|ext journal "jdev"
mke2fs|8|mke2fs -q -F -t ext3 -L 'ext "3"' fs.img|ext3 "ext \"3\""
mkswap|8|mkswap -L swp fs.img|swap "swp"
cryptsetup|24|luks2_format secret fs.img|LUKS "secret"
cryptsetup|24|luks2_format second fs.img && poke fs.img 0 000000000000|LUKS "second"
genisoimage|8|mkdir -p d && genisoimage -quiet -V MYDISC -o fs.img d|ISO 9660 "MYDISC"
genisoimage|8|mkdir -p d && genisoimage -quiet -J -V 'My Disc' -o fs.img d|ISO 9660 "My Disc"
genisoimage|8|mkdir -p d && genisoimage -quiet -J -V 'mixedcase label long name here' -o fs.img d|ISO 9660 "mixedcase label long name here"
genisoimage|8|mkdir -p d && genisoimage -quiet -J -V ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 -o fs.img d|ISO 9660 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"
mkudffs|8|mkudffs --label='Udf Disc' fs.img|UDF "Udf Disc"
mkudffs|8|mkudffs --label=sets --fullvsid='Moje sada svazků' fs.img|UDF "sets"
mkudffs|8|mkudffs --label=part --fullvsid='abcdef12Xyz' fs.img|UDF "part"
genisoimage|8|mkdir -p d && genisoimage -quiet -udf -V BRIDGE -o fs.img d|UDF "BRIDGE"
mkudffs|8|mkudffs -b 4096 --lvid=big fs.img|UDF "big"
mkudffs|8|mkudffs -b 1024 --lvid=kib fs.img|UDF "kib"
mkudffs|8|mkudffs --vid=onlyvid --lvid= fs.img|UDF
mdadm|8|md_superblock fs.img 1.2 && mdadm --examine fs.img|Linux RAID member "tulvo:lab"
mdadm|8|md_superblock fs.img 0.90 && mdadm --examine fs.img|Linux RAID member
python3|8|format_header fs.img hfsplus|HFS+ "Mac HD"
python3|8|format_header fs.img hfsplus-split|HFS+ "Système \"1\""
python3|8|format_header fs.img hfsx|HFS+ "Case Sensitive"
python3|8|format_header fs.img hfsplus-noid|HFS+ "No Id"
python3|8|format_header fs.img hfsplus-nocatalog|HFS+
python3|8|format_header fs.img hfsplus-wrapped|HFS+ "Wrapped"
python3|8|format_header fs.img apfs|APFS
python3|8|format_header fs.img erofs|EROFS "ErofsLb"
mkfs.erofs|8|mkdir -p d && echo x >d/x && rm -f fs.img && mkfs.erofs --quiet -U 0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9 fs.img d|EROFS
mkfs.erofs|8|mkdir -p d && echo x >d/x && rm -f fs.img && mkfs.erofs --quiet -Enosbcrc fs.img d|EROFS
python3|8|format_header fs.img refs|ReFS
python3|8|format_header fs.img bitlocker|BitLocker
python3|8|format_header fs.img bitlocker-togo|BitLocker
mkfs.f2fs|64|mkfs.f2fs -q -l 'F2 Vol' fs.img|F2FS "F2 Vol"
mksquashfs|8|mkdir -p d && echo x >d/x && rm -f fs.img && mksquashfs d fs.img -quiet -noappend|squashfs
mkswap|8|mkswap -L hib fs.img && hibernation_image fs.img|swsuspend "hib"
python3|8|format_header fs.img bcachefs|bcachefs "Bch Pool é"
IMAGES
  # The blkid of Debian 12 knows no bcachefs, so the oracle passes that row over: its UUID is
  # checked here instead, on the whole line.
  if labels_image 8 format_header fs.img bcachefs; then
    run -q --partitions disk.img table.out
    expect_text "labels: bcachefs: the partition's line" \
      "   p1  sectors 2049-18432 (801h-4800h)  16384 sectors  LBA 2048-18431  8.0 MiB  Linux 0x83  boot  bcachefs \"Bch Pool é\"  UUID=5b1c0ffe-2a7d-4c3e-9f8e-7d6c5b4a3928  PARTUUID=4c414245-01
" <(sed -n 3p table.out)
  else
    fail "labels: bcachefs: the image was not made: $(tail -n 3 tool_output)"
  fi
  labels_erofs_checksum
  if [ -n "$zfs_daemon" ]; then wait "$zfs_daemon"; fi
  labels_unsound_cases
}

# An EROFS whose superblock no longer matches its checksum names nothing. The blkid of Debian 12
# does not check that checksum and still says erofs, so this is checked here, not against it.
labels_erofs_checksum() {
  if [ -n "$(missing_tool mkfs.erofs)" ]; then
    skip "labels: an EROFS superblock checksum (mkfs.erofs is not installed)"
    return
  fi
  local poke expected
  # What is written over the superblock's reserved bytes (none: as made), and what p1 shows.
  while IFS='|' read -r poke expected; do
    labels_image 8 "mkdir -p d && echo x >d/x && rm -f fs.img && mkfs.erofs --quiet fs.img d $poke" ||
      { fail "labels: EROFS: the image was not made: $(tail -n 3 tool_output)"; return; }
    run -q --partitions disk.img table.out
    sed -n 's/^   p1  .*  Linux 0x83  boot  //p' table.out | sed 's/UUID=[^ ]*  //' >shown
    expect_text "labels: EROFS, mkfs.erofs $poke" "$expected"$'\n' shown
  done <<'CASES'
|EROFS  PARTUUID=4c414245-01
&& poke fs.img 1144 01|PARTUUID=4c414245-01
&& poke fs.img 1024 e2e1f5e000000000|PARTUUID=4c414245-01
CASES
}

# Signatures whose own checks fail name nothing, as blkid names nothing: one row an image (the
# tools it needs, the commands that made fs.img).
labels_unsound_cases() {
  local tools command missing
  while IFS='|' read -r tools command; do
    missing=$(missing_tool "$tools")
    if [ -n "$missing" ]; then
      skip "labels: $command ($missing is not installed)"
      continue
    fi
    labels_image 8 "$command" || { fail "labels: $command failed: $(tail -n 3 tool_output)"; continue; }
    expect_as_oracles "labels: $command" disk.img
    run -q --partitions disk.img table.out
    sed -n 's/^   p1  .*  Linux 0x83  boot  //p' table.out >shown
    expect_text "labels: $command: nothing named" 'PARTUUID=4c414245-01'$'\n' shown
  done <<'IMAGES'
python3|poke fs.img 3 4e54465320202020
mkntfs|mkntfs -q -F -Q fs.img && poke fs.img 0x40 80
mkntfs|mkntfs -q -F -Q fs.img && poke fs.img 0x30 ffffffffffffffff
mkntfs|mkntfs -q -F -Q fs.img && ntfs_record3 fs.img BAAD
mkfs.vfat|mkfs.vfat -F 16 -s 1 fs.img && poke fs.img 19 0000 && poke fs.img 32 00000000 && poke fs.img 21 00
mkfs.vfat|mkfs.vfat -F 16 -s 1 fs.img && poke fs.img 21 f7
mkfs.vfat|mkfs.vfat -F 32 fs.img && poke fs.img 11 0003
mkswap|mkswap -L s fs.img && poke fs.img 1024 00000000
mkswap|mkswap -L s fs.img && poke fs.img 1028 00000000
IMAGES
}
