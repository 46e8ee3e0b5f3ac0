# Sourced by tests/cli_test.sh.

# gpt_entry_lbas IMAGE NUMBER FIRST LAST: sets entry NUMBER of IMAGE's 512-byte GPTs (both
# copies) to FIRST-LAST and makes their CRCs right again.
gpt_entry_lbas() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
image, number, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(image, "r+b") as f:
    f.seek(0, 2)
    sectors = f.tell() // 512
    for header_lba in (1, sectors - 1):
        f.seek(header_lba * 512)
        header = bytearray(f.read(92))
        entries_lba, count, size = struct.unpack_from("<QII", header, 72)
        f.seek(entries_lba * 512)
        entries = bytearray(f.read(count * size))
        struct.pack_into("<QQ", entries, (number - 1) * size + 32, first, last)
        f.seek(entries_lba * 512)
        f.write(entries)
        struct.pack_into("<I", header, 88, zlib.crc32(entries))
        struct.pack_into("<I", header, 16, 0)
        struct.pack_into("<I", header, 16, zlib.crc32(header))
        f.seek(header_lba * 512)
        f.write(header)
PY
}

# gpt_usable IMAGE FIRST LAST: sets the first and last usable LBA in both of IMAGE's 512-byte
# GPT headers and makes their CRCs right again.
gpt_usable() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
image, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(image, "r+b") as f:
    f.seek(0, 2)
    for header_lba in (1, f.tell() // 512 - 1):
        f.seek(header_lba * 512)
        header = bytearray(f.read(92))
        struct.pack_into("<QQ", header, 40, first, last)
        struct.pack_into("<I", header, 16, 0)
        struct.pack_into("<I", header, 16, zlib.crc32(header))
        f.seek(header_lba * 512)
        f.write(header)
PY
}

# mbr_entries IMAGE ENTRY...: writes MBR entries (slot:status:type:start:count) and the boot
# signature into sector 0 of IMAGE.
mbr_entries() {
  local image=$1
  shift
  mbr_entries_at "$image" 0 "$@"
}

# mbr_entries_at IMAGE SECTOR ENTRY...: the same for the EBR at SECTOR.
mbr_entries_at() {
  local image=$1 sector=$2 entry slot boot type start count
  shift 2
  for entry in "$@"; do
    IFS=: read -r slot boot type start count <<<"$entry"
    python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack("<B3xB3xII", *map(int, sys.argv[1:])))' \
      "$boot" "$type" "$start" "$count" |
      dd of="$image" bs=1 seek=$((sector * 512 + 446 + 16 * (slot - 1))) conv=notrunc status=none
  done
  printf '\x55\xaa' | dd of="$image" bs=1 seek=$((sector * 512 + 510)) conv=notrunc status=none
}

# Tables that the system's tools read differently, each said in a line or a note of its own.
group_tables() {
  local missing
  missing=$(missing_tool sfdisk python3)
  if [ -n "$missing" ]; then
    skip "tables: $missing is not installed"
    return
  fi
  tables_fat_and_mbr
  tables_gpt_sizes
  tables_odd_entries
  tables_hybrid
  tables_raw_label
}

# A FAT boot sector whose entries are a table too: the kernel's rule (every status byte 0x00 or
# 0x80, an entry in use) makes it one, as fdisk shows it.
tables_fat_and_mbr() {
  if [ -n "$(missing_tool mkfs.vfat)" ]; then
    skip "tables: a FAT boot sector with a table (mkfs.vfat is not installed)"
    return
  fi
  rm -f fatmbr.img && truncate -s 8M fatmbr.img
  mkfs.vfat -F 16 -s 1 fatmbr.img >/dev/null 2>&1
  head -c 4 /dev/zero | dd of=fatmbr.img bs=1 seek=440 conv=notrunc status=none
  mbr_entries fatmbr.img 1:0:131:4096:8192
  cat >expected_table <<'TABLE'
 Partitions of fatmbr.img: MBR, 16384 sectors of 512 bytes
   free  sectors 2-4096 (2h-1000h)  4095 sectors  LBA 1-4095  2.0 MiB
   p1  sectors 4097-12288 (1001h-3000h)  8192 sectors  LBA 4096-12287  4.0 MiB  Linux 0x83
   free  sectors 12289-16384 (3001h-4000h)  4096 sectors  LBA 12288-16383  2.0 MiB
   sector 1 is also a FAT16 boot sector
TABLE
  expect_table "a FAT boot sector that is a table too" fatmbr.img
  expect_lba_as_sfdisk "a FAT boot sector that is a table too: the LBAs as sfdisk -d gives them" \
    fatmbr.img
  run --sectors=p1:1-2 fatmbr.img p1.lst
  expect_status "--sectors=p1:1-2 of a FAT boot sector that is a table too" 0
  expect_range "--sectors=p1:1-2 of a FAT boot sector that is a table too" fatmbr.img 4097 4098 \
    p1.lst fatmbr.img
}

# A damaged 512-byte GPT with a sound backup, and a 4096-byte GPT at byte 4096 (over the
# 512-byte primary's entries): the size in force's backup comes before the other size's table.
tables_gpt_sizes() {
  rm -f sizes.img big.img && truncate -s 64M sizes.img && truncate -s 64M big.img
  printf 'label: gpt\nlabel-id: %s\nstart=2048, size=4096, type=L, uuid=%s\n' \
    5150AAAA-0000-4000-8000-000000000000 5150AAAA-0000-4000-8000-000000000001 |
    sfdisk -q sizes.img >/dev/null 2>&1
  # sfdisk writes a GPT for 4096-byte sectors through a loop device of that size.
  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null; then
    skip "tables: a GPT for 4096-byte sectors (not root, or no losetup)"
    return
  fi
  local loop
  loop=$(losetup -b 4096 -f --show big.img 2>losetup_error) ||
    { fail "tables: losetup -b 4096 failed: $(cat losetup_error)"; return; }
  printf 'label: gpt\nstart=256, size=512, type=S\n' | sfdisk -q --no-reread "$loop" >/dev/null 2>&1
  sync
  losetup -d "$loop"
  dd if=big.img of=sizes.img bs=4096 skip=1 seek=1 count=5 conv=notrunc status=none
  cat >expected_table <<'TABLE'
 Partitions of sizes.img: GPT (backup header; the primary is damaged), protective MBR, disk id 5150aaaa-0000-4000-8000-000000000000, 131072 sectors of 512 bytes
   p1  sectors 2049-6144 (801h-1800h)  4096 sectors  LBA 2048-6143  2.0 MiB  Linux filesystem  PARTUUID=5150aaaa-0000-4000-8000-000000000001
   free  sectors 6145-131039 (1801h-1ffdfh)  124895 sectors  LBA 6144-131038  61.0 MiB
TABLE
  expect_table "a damaged GPT's backup before a GPT for 4096-byte sectors" sizes.img
  expect_lba_as_sfdisk "a damaged GPT's backup: the LBAs as sfdisk -d gives them" sizes.img
}

# Entries no tool would write: a GPT entry whose first LBA is after its last, an MBR partition
# past the disk's end, a second extended partition, an extended partition at LBA 0, a logical
# partition past its extended partition.
tables_odd_entries() {
  rm -f odd.img && truncate -s 4M odd.img
  printf 'label: gpt\nlabel-id: %s\nstart=2048, size=100, type=L, uuid=%s\nstart=4096, size=100, type=L, uuid=%s\n' \
    0DDE0000-0000-4000-8000-000000000000 0DDE0000-0000-4000-8000-000000000001 \
    0DDE0000-0000-4000-8000-000000000002 | sfdisk -q odd.img >/dev/null 2>&1
  gpt_entry_lbas odd.img 2 5000 4999
  cat >expected_table <<'TABLE'
 Partitions of odd.img: GPT, protective MBR, disk id 0dde0000-0000-4000-8000-000000000000, 8192 sectors of 512 bytes
   free  sectors 35-2048 (23h-800h)  2014 sectors  LBA 34-2047  1007.0 KiB
   p1  sectors 2049-2148 (801h-864h)  100 sectors  LBA 2048-2147  50.0 KiB  Linux filesystem  PARTUUID=0dde0000-0000-4000-8000-000000000001
   p2  (not a valid entry: first LBA 5000 after last LBA 4999)
   free  sectors 2149-8159 (865h-1fdfh)  6011 sectors  LBA 2148-8158  2.9 MiB
TABLE
  expect_table "a GPT entry whose first LBA is after its last" odd.img
  run --sectors=p2 odd.img never.lst
  expect_status "--sectors=p2 of an entry whose first LBA is after its last" 1
  expect_text "--sectors=p2 of an entry whose first LBA is after its last" \
    "${banner}p2 is not a valid entry: its first LBA is after its last"$'\n' stdout
  expect_absent "--sectors=p2 of an entry whose first LBA is after its last: no output" never.lst

  # An MBR (disk id 0) with a partition past the disk's end: listed up to the disk's end.
  rm -f past.img && truncate -s $((150 * 512)) past.img
  mbr_entries past.img 1:0:131:64:32 2:0:131:100:100
  cat >expected_table <<'TABLE'
 Partitions of past.img: MBR, 150 sectors of 512 bytes
   free  sectors 2-64 (2h-40h)  63 sectors  LBA 1-63  31.5 KiB
   p1  sectors 65-96 (41h-60h)  32 sectors  LBA 64-95  16.0 KiB  Linux 0x83
   free  sectors 97-100 (61h-64h)  4 sectors  LBA 96-99  2.0 KiB
   p2  sectors 101-200 (65h-c8h)  100 sectors  LBA 100-199  50.0 KiB (past the end of the disk, which ends at sector 150)  Linux 0x83
TABLE
  expect_table "a partition past the disk's end" past.img
  expect_lba_as_sfdisk "a partition past the disk's end: the LBAs as sfdisk -d gives them" past.img
  run --sectors=p2 past.img p2.lst
  expect_status "--sectors=p2 past the disk's end" 0
  expect_range "--sectors=p2 past the disk's end" past.img 101 150 p2.lst past.img

  # A second extended partition: sfdisk ignores it, and its chain is not followed here either.
  rm -f ext2.img && truncate -s 1M ext2.img
  mbr_entries ext2.img 1:0:5:64:200 2:0:5:300:200 3:0:131:600:100
  mbr_entries_at ext2.img 64 1:0:131:2:16
  cat >expected_table <<'TABLE'
 Partitions of ext2.img: MBR, 2048 sectors of 512 bytes
   free  sectors 2-64 (2h-40h)  63 sectors  LBA 1-63  31.5 KiB
   p1  sectors 65-264 (41h-108h)  200 sectors  LBA 64-263  100.0 KiB  Extended 0x05
   ebr   sector 65 (41h)  LBA 64  table of p5
   free  sectors 66-66 (42h-42h)  1 sector  LBA 65-65  512 bytes
   p5  sectors 67-82 (43h-52h)  16 sectors  LBA 66-81  8.0 KiB  Linux 0x83
   free  sectors 83-300 (53h-12ch)  218 sectors  LBA 82-299  109.0 KiB
   p2  sectors 301-500 (12dh-1f4h)  200 sectors  LBA 300-499  100.0 KiB  Extended 0x05 (a second extended partition: its chain is not followed)
   free  sectors 501-600 (1f5h-258h)  100 sectors  LBA 500-599  50.0 KiB
   p3  sectors 601-700 (259h-2bch)  100 sectors  LBA 600-699  50.0 KiB  Linux 0x83
   free  sectors 701-2048 (2bdh-800h)  1348 sectors  LBA 700-2047  674.0 KiB
TABLE
  expect_table "a second extended partition" ext2.img
  expect_lba_as_sfdisk "a second extended partition: the LBAs as sfdisk -d gives them" ext2.img

  # An extended partition at LBA 0 would make the MBR its own first EBR: no chain is read
  # there (sfdisk shows no logical partition either).
  rm -f ext0.img && truncate -s 1M ext0.img
  mbr_entries ext0.img 1:0:5:0:200 2:0:131:300:100
  cat >expected_table <<'TABLE'
 Partitions of ext0.img: MBR, 2048 sectors of 512 bytes
   p1  sectors 1-200 (1h-c8h)  200 sectors  LBA 0-199  100.0 KiB  Extended 0x05 (it starts at LBA 0, the MBR itself: its chain is not followed)
   free  sectors 2-300 (2h-12ch)  299 sectors  LBA 1-299  149.5 KiB
   p2  sectors 301-400 (12dh-190h)  100 sectors  LBA 300-399  50.0 KiB  Linux 0x83
   free  sectors 401-2048 (191h-800h)  1648 sectors  LBA 400-2047  824.0 KiB
TABLE
  expect_table "an extended partition at LBA 0" ext0.img
  expect_lba_as_sfdisk "an extended partition at LBA 0: the LBAs as sfdisk -d gives them" ext0.img

  # A logical partition that runs past the end of its extended partition.
  rm -f outrun.img && truncate -s 1M outrun.img
  mbr_entries outrun.img 1:0:5:64:100
  mbr_entries_at outrun.img 64 1:0:131:2:200
  cat >expected_table <<'TABLE'
 Partitions of outrun.img: MBR, 2048 sectors of 512 bytes
   free  sectors 2-64 (2h-40h)  63 sectors  LBA 1-63  31.5 KiB
   p1  sectors 65-164 (41h-a4h)  100 sectors  LBA 64-163  50.0 KiB  Extended 0x05
   ebr   sector 65 (41h)  LBA 64  table of p5
   free  sectors 66-66 (42h-42h)  1 sector  LBA 65-65  512 bytes
   p5  sectors 67-266 (43h-10ah)  200 sectors  LBA 66-265  100.0 KiB (past the end of its extended partition, which ends at sector 164)  Linux 0x83
   free  sectors 267-2048 (10bh-800h)  1782 sectors  LBA 266-2047  891.0 KiB
TABLE
  expect_table "a logical partition past its extended partition" outrun.img
  expect_lba_as_sfdisk "a logical partition past its extended partition: the LBAs as sfdisk -d gives them" outrun.img

  # The JSON form carries each of these notes in the line's own words.
  local image
  for image in past ext2 ext0 outrun; do
    run -q --partitions=json $image.img "$image.json"
    json_notes "$image.json"
  done >notes
  cat >expected_notes <<'NOTES'
p2: past the end of the disk, which ends at sector 150
p2: a second extended partition: its chain is not followed
p1: it starts at LBA 0, the MBR itself: its chain is not followed
p5: past the end of its extended partition, which ends at sector 164
NOTES
  expect_file "the notes of --partitions=json" expected_notes notes

  # Entries out of disk order, the extended one between: the lines still go in disk order,
  # the chain and its free runs inside the extended partition.
  rm -f order.img && truncate -s 64M order.img
  printf 'label: dos\nlabel-id: 0x0de2de2d\n%s\n%s\n%s\n%s\n' start=2048,size=20480,type=83 \
    start=22528,size=40960,type=5 start=65536,size=20480,type=83 start=24576,size=10240,type=83 |
    sfdisk -q order.img >/dev/null 2>&1
  cat >expected_table <<'TABLE'
 Partitions of order.img: MBR, disk id 0x0de2de2d, 131072 sectors of 512 bytes
   free  sectors 2-2048 (2h-800h)  2047 sectors  LBA 1-2047  1023.5 KiB
   p1  sectors 2049-22528 (801h-5800h)  20480 sectors  LBA 2048-22527  10.0 MiB  Linux 0x83  PARTUUID=0de2de2d-01
   p2  sectors 22529-63488 (5801h-f800h)  40960 sectors  LBA 22528-63487  20.0 MiB  Extended 0x05  PARTUUID=0de2de2d-02
   ebr   sector 22529 (5801h)  LBA 22528  table of p5
   free  sectors 22530-24576 (5802h-6000h)  2047 sectors  LBA 22529-24575  1023.5 KiB
   p5  sectors 24577-34816 (6001h-8800h)  10240 sectors  LBA 24576-34815  5.0 MiB  Linux 0x83  PARTUUID=0de2de2d-05
   free  sectors 34817-65536 (8801h-10000h)  30720 sectors  LBA 34816-65535  15.0 MiB
   p3  sectors 65537-86016 (10001h-15000h)  20480 sectors  LBA 65536-86015  10.0 MiB  Linux 0x83  PARTUUID=0de2de2d-03
   free  sectors 86017-131072 (15001h-20000h)  45056 sectors  LBA 86016-131071  22.0 MiB
TABLE
  expect_table "entries out of disk order" order.img
  expect_as_oracles "entries out of disk order" order.img

  # Usable LBAs over the GPT's own sectors (the entries at 2-33, the backup's at 2015-2046)
  # and past the disk's end: the headers and entries are still no free space.
  rm -f usable.img && truncate -s 1M usable.img
  printf 'label: gpt\nlabel-id: %s\nstart=40, size=100, type=L, uuid=%s\n' \
    0DDE0000-0000-4000-8000-00000000000A 0DDE0000-0000-4000-8000-00000000000B |
    sfdisk -q usable.img >/dev/null 2>&1
  gpt_usable usable.img 2 5000
  cat >expected_table <<'TABLE'
 Partitions of usable.img: GPT, protective MBR, disk id 0dde0000-0000-4000-8000-00000000000a, 2048 sectors of 512 bytes
   free  sectors 35-40 (23h-28h)  6 sectors  LBA 34-39  3.0 KiB
   p1  sectors 41-140 (29h-8ch)  100 sectors  LBA 40-139  50.0 KiB  Linux filesystem  PARTUUID=0dde0000-0000-4000-8000-00000000000b
   free  sectors 141-2015 (8dh-7dfh)  1875 sectors  LBA 140-2014  937.5 KiB
TABLE
  expect_table "usable LBAs over the GPT's own sectors" usable.img
  # sfdisk reads no GPT whose usable LBAs leave the disk; inside it, from LBA 1 to the last,
  # it does, and its layout less the headers and entries gives the same free runs.
  gpt_usable usable.img 1 2047
  expect_table "usable LBAs over every GPT sector, inside the disk" usable.img
  expect_as_oracles "usable LBAs over every GPT sector, inside the disk" usable.img

  # A GPT whose GUIDs are all zero: shown as they are, as sfdisk shows them.
  rm -f zero.img && truncate -s 1M zero.img
  printf 'label: gpt\nlabel-id: %s\nstart=40, size=100, type=L, uuid=%s\n' \
    00000000-0000-0000-0000-000000000000 00000000-0000-0000-0000-000000000000 |
    sfdisk -q zero.img >/dev/null 2>&1
  cat >expected_table <<'TABLE'
 Partitions of zero.img: GPT, protective MBR, disk id 00000000-0000-0000-0000-000000000000, 2048 sectors of 512 bytes
   free  sectors 35-40 (23h-28h)  6 sectors  LBA 34-39  3.0 KiB
   p1  sectors 41-140 (29h-8ch)  100 sectors  LBA 40-139  50.0 KiB  Linux filesystem  PARTUUID=00000000-0000-0000-0000-000000000000
   free  sectors 141-2015 (8dh-7dfh)  1875 sectors  LBA 140-2014  937.5 KiB
TABLE
  expect_table "a GPT whose GUIDs are all zero" zero.img
  expect_as_oracles "a GPT whose GUIDs are all zero" zero.img

  # A disk of one sector: an MBR with no room for any partition, counted in the singular.
  rm -f one.img && truncate -s 512 one.img
  mbr_entries one.img
  printf ' Partitions of one.img: MBR, 1 sector of 512 bytes\n' >expected_table
  expect_table "a disk of one sector" one.img
}

# A hybrid MBR: a sound GPT, and an MBR with the EFI system partition beside its 0xee entry.
tables_hybrid() {
  rm -f hybrid.img && truncate -s 16M hybrid.img
  printf 'label: gpt\nlabel-id: %s\nstart=2048, size=8192, type=U, uuid=%s\n' \
    4B1D0000-0000-4000-8000-000000000000 4B1D0000-0000-4000-8000-000000000001 |
    sfdisk -q hybrid.img >/dev/null 2>&1
  mbr_entries hybrid.img 1:0:238:1:2047 2:128:239:2048:8192
  cat >expected_table <<'TABLE'
 Partitions of hybrid.img: GPT, hybrid MBR, disk id 4b1d0000-0000-4000-8000-000000000000, 32768 sectors of 512 bytes
   p1  sectors 2049-10240 (801h-2800h)  8192 sectors  LBA 2048-10239  4.0 MiB  EFI System  PARTUUID=4b1d0000-0000-4000-8000-000000000001
   free  sectors 10241-32735 (2801h-7fdfh)  22495 sectors  LBA 10240-32734  11.0 MiB
   mbr2  sectors 2049-10240 (801h-2800h)  8192 sectors  LBA 2048-10239  4.0 MiB  EFI System 0xef  boot
TABLE
  expect_table "a hybrid MBR" hybrid.img
}

# A label holding a raw byte 0x9b, which a terminal may take for CSI: it is shown as '?'.
tables_raw_label() {
  if [ -n "$(missing_tool mkfs.vfat)" ]; then
    skip "tables: a raw byte in a label (mkfs.vfat is not installed)"
    return
  fi
  rm -f raw.img && truncate -s 8M raw.img
  mkfs.vfat -F 16 -s 1 -n 'AXB' raw.img >/dev/null 2>&1
  python3 - raw.img <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    data = f.read(1024 * 1024)
    at = data.index(b"AXB        \x08")
    f.seek(at + 1)
    f.write(b"\x9b")
PY
  run -q --partitions raw.img table.out
  sed -n 's/.*(no partition table)  \(FAT16 "[^"]*"\).*/\1/p' table.out >shown
  printf 'FAT16 "A?B"\n' >expected_shown
  expect_file "a raw byte 0x9b in a label" expected_shown shown
}
