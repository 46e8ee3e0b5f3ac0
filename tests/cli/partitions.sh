# Sourced by tests/cli_test.sh.

# Loop devices attached by this group, detached however the suite ends.
partition_loops=()
detach_partition_loops() {
  local loop
  for loop in "${partition_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  partition_loops=()
}

# missing_tool COMMAND...: says which of the commands the machine lacks (empty: none).
missing_tool() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || { echo "$tool"; return; }; done
}

# place_filesystem DISK START_SECTOR SIZE_MIB TOOL ARG...: formats a file of SIZE_MIB with
# TOOL ARG... and writes it into DISK at START_SECTOR, holes kept.
place_filesystem() {
  local disk=$1 start=$2 size=$3
  shift 3
  rm -f fs.img && truncate -s "${size}M" fs.img
  "$@" fs.img >tool_output 2>&1 </dev/null || {
    fail "partitions: $1 failed: $(tail -n 3 tool_output)"
    return 1
  }
  dd if=fs.img of="$disk" bs=512 seek="$start" conv=notrunc,sparse status=none
}

# luks_format FILE: a LUKS1 header on FILE (small enough for 10 MiB, quick to derive).
luks_format() {
  printf 'passphrase' | cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 "$1" -
}

# expect_table CASE IMAGE NAME: --partitions IMAGE writes exactly the lines in expected_table,
# but for the filesystem UUIDs the mkfs tools choose at random (the labels group checks those
# against blkid).
expect_table() {
  run --partitions "$2" table.out
  expect_status "$1" 0
  expect_text "$1: console" "$banner" stdout
  sed 's/  UUID=[^ ]*//' table.out >table.shown
  expect_file "$1" expected_table table.shown
}

# json_notes JSON: "pN: NOTE", a line for each note of each partition of --partitions=json.
json_notes() {
  python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["partitions"]:
    for note in p.get("notes", []):
        print("p%d: %s" % (p["number"], note))' "$1"
}

# expect_lba_as_sfdisk CASE IMAGE: the LBA columns of --partitions IMAGE are the starts and
# ends that sfdisk -d gives, partition for partition.
expect_lba_as_sfdisk() {
  sfdisk -d "$2" 2>/dev/null |
    sed -n 's/^.*[^0-9]\([0-9][0-9]*\) : start= *\([0-9]*\), size= *\([0-9]*\),.*/\1 \2 \3/p' |
    while read -r number start size; do echo "p$number LBA $start-$((start + size - 1))"; done \
    >sfdisk_lba
  run --partitions "$2" lba_table.out
  sed -n 's/^   \(p[0-9]*\)  sectors [^ ]* [^ ]*  [0-9]* sectors\{0,1\}  \(LBA [0-9]*-[0-9]*\)  .*/\1 \2/p' lba_table.out |
    sort -V >tulvo_lba
  sort -V sfdisk_lba >sfdisk_lba_sorted
  if [ -s tulvo_lba ]; then pass; else fail "$1: no partition lines"; fi
  expect_file "$1" sfdisk_lba_sorted tulvo_lba
}

# table_row TOOL LINE FILESYSTEM [TAIL]: LINE, then "  FILESYSTEM" where TOOL (or every tool
# a "+"-joined list names) is installed, then TAIL, into expected_table; a missing tool is said.
table_row() {
  local tools=${1//+/ } missing
  # shellcheck disable=SC2086
  missing=$(missing_tool $tools)
  if [ -z "$1" ] || [ -n "$missing" ]; then
    [ -n "$1" ] && skip "partitions: the filesystem of ${2%%  sectors*} ($missing is not installed)"
    printf '%s%s\n' "$2" "${4:-}" >>expected_table
  else
    printf '%s  %s%s\n' "$2" "$3" "${4:-}" >>expected_table
  fi
}

# --partitions writes the input's table, one line a partition, in the program's own sector
# numbers; --sectors=pN and pN:RANGE list a partition's sectors under the disk's numbers.
group_partitions() {
  local missing
  missing=$(missing_tool sfdisk)
  if [ -n "$missing" ]; then
    fail "partitions: sfdisk is not installed (fdisk): no table can be made"
    return
  fi
  partitions_mbr_cases
  partitions_gpt_cases
  partitions_chain_cases
  partitions_range_cases
  partitions_off_sector_cases
  partitions_refusal_cases
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "partitions: the failing-media cases: $missing"
  else
    trap 'unmount_faulty; rm -rf "$work"' EXIT
    partitions_failing_cases
    unmount_faulty
  fi
  if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
    trap 'detach_partition_loops; rm -rf "$work"' EXIT
    partitions_device_cases
    detach_partition_loops
    trap 'rm -rf "$work"' EXIT
  else
    skip "partitions: the loop device cases (not root, or no losetup)"
  fi
}

# An MBR with four primaries, one extended with three logical partitions, each formatted.
partitions_mbr_cases() {
  truncate -s 300M mbr.img
  sfdisk -q mbr.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
label: dos
label-id: 0xb1589fe2
start=2048, size=65536, type=c, bootable
start=67584, size=32768, type=6
start=100352, size=409600, type=5
start=514048, size=100000, type=7
start=102400, size=131072, type=83
start=235520, size=40960, type=82
start=278528, size=122880, type=83
TABLE
  [ -n "$(missing_tool mkfs.vfat)" ] || place_filesystem mbr.img 2048 32 mkfs.vfat -F 32 -n BOOT
  [ -n "$(missing_tool mkfs.vfat)" ] || place_filesystem mbr.img 67584 16 mkfs.vfat -F 16 -n 'TWO  WORDS'
  [ -n "$(missing_tool mkfs.exfat)" ] || place_filesystem mbr.img 514048 48 mkfs.exfat -L Media
  [ -n "$(missing_tool mkfs.ext4)" ] || place_filesystem mbr.img 102400 64 mkfs.ext4 -q -L root
  [ -n "$(missing_tool mkswap)" ] || place_filesystem mbr.img 235520 20 mkswap -q
  [ -n "$(missing_tool mkfs.ext2)" ] || place_filesystem mbr.img 278528 60 mkfs.ext2 -q -L 'say "hi"'
  : >expected_table
  printf ' Partitions of mbr.img: MBR, disk id 0xb1589fe2, 614400 sectors of 512 bytes\n' >expected_table
  echo '   free  sectors 2-2048 (2h-800h)  2047 sectors  LBA 1-2047  1023.5 KiB' >>expected_table
  table_row mkfs.vfat '   p1  sectors 2049-67584 (801h-10800h)  65536 sectors  LBA 2048-67583  32.0 MiB  FAT32 (LBA) 0x0c  boot' 'FAT32 "BOOT"' '  PARTUUID=b1589fe2-01'
  table_row mkfs.vfat '   p2  sectors 67585-100352 (10801h-18800h)  32768 sectors  LBA 67584-100351  16.0 MiB  FAT16 0x06' 'FAT16 "TWO  WORDS"' '  PARTUUID=b1589fe2-02'
  table_row '' '   p3  sectors 100353-509952 (18801h-7c800h)  409600 sectors  LBA 100352-509951  200.0 MiB  Extended 0x05' '' '  PARTUUID=b1589fe2-03'
  {
    echo '   ebr   sector 100353 (18801h)  LBA 100352  table of p5'
    echo '   free  sectors 100354-102400 (18802h-19000h)  2047 sectors  LBA 100353-102399  1023.5 KiB'
  } >>expected_table
  table_row mkfs.ext4 '   p5  sectors 102401-233472 (19001h-39000h)  131072 sectors  LBA 102400-233471  64.0 MiB  Linux 0x83' 'ext4 "root"' '  PARTUUID=b1589fe2-05'
  {
    echo '   ebr   sector 233473 (39001h)  LBA 233472  table of p6'
    echo '   free  sectors 233474-235520 (39002h-39800h)  2047 sectors  LBA 233473-235519  1023.5 KiB'
  } >>expected_table
  table_row mkswap '   p6  sectors 235521-276480 (39801h-43800h)  40960 sectors  LBA 235520-276479  20.0 MiB  Linux swap 0x82' swap '  PARTUUID=b1589fe2-06'
  {
    echo '   ebr   sector 276481 (43801h)  LBA 276480  table of p7'
    echo '   free  sectors 276482-278528 (43802h-44000h)  2047 sectors  LBA 276481-278527  1023.5 KiB'
  } >>expected_table
  table_row mkfs.ext2 '   p7  sectors 278529-401408 (44001h-62000h)  122880 sectors  LBA 278528-401407  60.0 MiB  Linux 0x83' 'ext2 "say \"hi\""' '  PARTUUID=b1589fe2-07'
  echo '   free  sectors 401409-514048 (62001h-7d800h)  112640 sectors  LBA 401408-514047  55.0 MiB' >>expected_table
  table_row mkfs.exfat '   p4  sectors 514049-614048 (7d801h-95ea0h)  100000 sectors  LBA 514048-614047  48.8 MiB  NTFS/exFAT 0x07' 'exFAT "Media"' '  PARTUUID=b1589fe2-04'
  echo '   free  sectors 614049-614400 (95ea1h-96000h)  352 sectors  LBA 614048-614399  176.0 KiB' >>expected_table
  expect_table "MBR with an extended partition" mbr.img
  expect_as_oracles "MBR with an extended partition" mbr.img
  expect_lba_as_sfdisk "MBR: the LBAs as sfdisk -d gives them" mbr.img

  # The superblock of the root partition: its third sector, under the disk's own number.
  run --sectors=p5:3 mbr.img sb.lst
  expect_status "--sectors=p5:3" 0
  expect_range "--sectors=p5:3" mbr.img 102403 102403 sb.lst mbr.img

  # Filesystems on the whole disk, with no table. mkfs.vfat's choice for 8 MiB is FAT12 (4,081
  # clusters of 2 KiB, just under FAT16's 4,085), as fsck.fat reports it.
  local tool fs size expected
  while IFS='|' read -r tool size fs expected; do
    missing=$(missing_tool "$tool")
    if [ -n "$missing" ]; then
      skip "partitions: a whole-disk $fs ($missing is not installed)"
      continue
    fi
    rm -f whole.img && truncate -s "${size}M" whole.img
    # shellcheck disable=SC2086
    $fs whole.img >tool_output 2>&1 || { fail "partitions: $fs failed: $(cat tool_output)"; continue; }
    printf ' Partitions of whole.img: no partition table, %d sectors of 512 bytes\n%s\n' \
      $((size * 2048)) "$expected" >expected_table
    expect_table "a whole-disk filesystem: $fs" whole.img
  done <<'WHOLE'
mkfs.vfat|8|mkfs.vfat -n FLOPPY|   whole  sectors 1-16384 (1h-4000h)  16384 sectors  LBA 0-16383  8.0 MiB  (no partition table)  FAT12 "FLOPPY"
mkfs.vfat|8|mkfs.vfat -F 16 -s 1 -n FLOPPY|   whole  sectors 1-16384 (1h-4000h)  16384 sectors  LBA 0-16383  8.0 MiB  (no partition table)  FAT16 "FLOPPY"
mkfs.vfat|1|mkfs.vfat -F 12|   whole  sectors 1-2048 (1h-800h)  2048 sectors  LBA 0-2047  1.0 MiB  (no partition table)  FAT12
mkfs.ext4|4|mkfs.ext4 -q -L bare|   whole  sectors 1-8192 (1h-2000h)  8192 sectors  LBA 0-8191  4.0 MiB  (no partition table)  ext4 "bare"
mkfs.ext2|4|mkfs.ext2 -q -j -L journal|   whole  sectors 1-8192 (1h-2000h)  8192 sectors  LBA 0-8191  4.0 MiB  (no partition table)  ext3 "journal"
WHOLE
}

# A GPT with named partitions of every type the table names, formatted where the tools are.
partitions_gpt_cases() {
  truncate -s 1G gpt.img
  sfdisk -q gpt.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
label: gpt
label-id: 6A5E1A3C-0B1D-4C2E-9F30-A1B2C3D4E5F6
start=2048, size=20480, type=U, name="EFI system", uuid=11111111-2222-4333-8444-000000000001
start=22528, size=614400, type=L, name="xfs root", uuid=11111111-2222-4333-8444-000000000002
start=636928, size=245760, type=933AC7E1-2EB4-4F13-B844-0E14E2AEF915, name="home", uuid=11111111-2222-4333-8444-000000000003
start=882688, size=40960, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=11111111-2222-4333-8444-000000000004, attrs="RequiredPartition GUID:60,62"
start=923648, size=20480, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name="tab	and ctl", uuid=11111111-2222-4333-8444-000000000005
start=944128, size=20480, type=00112233-4455-6677-8899-AABBCCDDEEFF, name="Grüße", uuid=11111111-2222-4333-8444-000000000006
start=964608, size=20480, type=4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709, uuid=11111111-2222-4333-8444-000000000007, attrs="LegacyBIOSBootable"
TABLE
  [ -n "$(missing_tool mkfs.vfat)" ] || place_filesystem gpt.img 2048 10 mkfs.vfat -n ESP
  [ -n "$(missing_tool mkfs.xfs)" ] || place_filesystem gpt.img 22528 300 mkfs.xfs -q -L xroot
  [ -n "$(missing_tool mkfs.btrfs)" ] || place_filesystem gpt.img 636928 120 mkfs.btrfs -q -L pool
  [ -n "$(missing_tool mkntfs)" ] || place_filesystem gpt.img 882688 20 mkntfs -q -F -L win
  [ -n "$(missing_tool mkswap)" ] || place_filesystem gpt.img 923648 10 mkswap -q
  [ -n "$(missing_tool cryptsetup)" ] || place_filesystem gpt.img 964608 10 luks_format
  if [ -z "$(missing_tool genisoimage)" ]; then
    mkdir -p iso && printf 'x' >iso/a
    genisoimage -quiet -o fs.iso iso 2>tool_output &&
      dd if=fs.iso of=gpt.img bs=512 seek=944128 conv=notrunc status=none
  fi
  {
    printf ' Partitions of gpt.img: GPT, protective MBR, disk id 6a5e1a3c-0b1d-4c2e-9f30-a1b2c3d4e5f6, 2097152 sectors of 512 bytes\n'
  } >expected_table
  local id=PARTUUID=11111111-2222-4333-8444-00000000000
  table_row mkfs.vfat '   p1  sectors 2049-22528 (801h-5800h)  20480 sectors  LBA 2048-22527  10.0 MiB  EFI System "EFI system"' 'FAT16 "ESP"' "  ${id}1"
  table_row mkfs.xfs '   p2  sectors 22529-636928 (5801h-9b800h)  614400 sectors  LBA 22528-636927  300.0 MiB  Linux filesystem "xfs root"' 'XFS "xroot"' "  ${id}2"
  table_row mkfs.btrfs '   p3  sectors 636929-882688 (9b801h-d7800h)  245760 sectors  LBA 636928-882687  120.0 MiB  Linux home "home"' 'Btrfs "pool"' "  ${id}3"
  table_row mkntfs '   p4  sectors 882689-923648 (d7801h-e1800h)  40960 sectors  LBA 882688-923647  20.0 MiB  Microsoft basic data  required read-only hidden' 'NTFS "win"' "  ${id}4"
  table_row mkswap '   p5  sectors 923649-944128 (e1801h-e6800h)  20480 sectors  LBA 923648-944127  10.0 MiB  Linux swap "tab?and ctl"' swap "  ${id}5"
  table_row genisoimage '   p6  sectors 944129-964608 (e6801h-eb800h)  20480 sectors  LBA 944128-964607  10.0 MiB  00112233-4455-6677-8899-AABBCCDDEEFF "Grüße"' 'ISO 9660 "CDROM"' "  ${id}6"
  table_row cryptsetup '   p7  sectors 964609-985088 (eb801h-f0800h)  20480 sectors  LBA 964608-985087  10.0 MiB  Linux root (x86-64)  legacy-boot' LUKS "  ${id}7"
  echo '   free  sectors 985089-2097119 (f0801h-1fffdfh)  1112031 sectors  LBA 985088-2097118  543.0 MiB' >>expected_table
  expect_table "GPT with named partitions" gpt.img
  expect_as_oracles "GPT with named partitions" gpt.img
  cp expected_table gpt_expected
  expect_lba_as_sfdisk "GPT: the LBAs as sfdisk -d gives them" gpt.img

  # A damaged primary header (its CRC no longer matches): the backup at the last sector.
  cp --sparse=always gpt.img damaged.img
  printf '\xff' | dd of=damaged.img bs=1 seek=$((512 + 16)) conv=notrunc status=none
  sed -e '1s/.*/ Partitions of damaged.img: GPT (backup header; the primary is damaged), protective MBR, disk id 6a5e1a3c-0b1d-4c2e-9f30-a1b2c3d4e5f6, 2097152 sectors of 512 bytes/' \
    gpt_expected >expected_table
  expect_table "GPT with a damaged primary header" damaged.img
  # The entries' CRC: a byte of the primary array changed.
  cp --sparse=always gpt.img damaged.img
  printf '\xff' | dd of=damaged.img bs=1 seek=$((1024 + 56)) conv=notrunc status=none
  expect_table "GPT with damaged primary entries" damaged.img
  # Both damaged: the protective MBR is all that is left.
  printf '\xff' | dd of=damaged.img bs=1 seek=$((2097151 * 512 + 16)) conv=notrunc status=none
  printf '%s\n' ' Partitions of damaged.img: MBR, 2097152 sectors of 512 bytes' \
    '   p1  sectors 2-2097152 (2h-200000h)  2097151 sectors  LBA 1-2097151  1024.0 MiB  GPT protective 0xee' \
    '   GPT damaged: neither of its copies is sound; p1 stands for the GPT, not for a partition' \
    >expected_table
  expect_table "GPT with both headers damaged" damaged.img
  expect_lba_as_sfdisk "GPT with both headers damaged: the LBAs as sfdisk -d gives them" \
    damaged.img
  partitions_damaged_gpt_cases

  run --sectors=p6:0x11-0x11 gpt.img iso.lst
  expect_status "--sectors=p6:0x11-0x11" 0
  expect_range "--sectors=p6:0x11-0x11" gpt.img $((944128 + 17)) $((944128 + 17)) iso.lst gpt.img
}

# Both copies of the GPT damaged (damaged.img): the MBR's 0xee entry only marks where the GPT
# was, so it is no partition to list, in a protective MBR as in a hybrid one; a hybrid MBR's
# other partitions still are.
partitions_damaged_gpt_cases() {
  local range
  for range in p1 p1:5 p1:1-3; do
    run --sectors=$range damaged.img never.lst
    expect_status "--sectors=$range of a damaged GPT" 1
    expect_text "--sectors=$range of a damaged GPT" \
      "${banner}No usable partition table on damaged.img: its GPT is damaged"$'\n' stdout
    expect_absent "--sectors=$range of a damaged GPT: no output" never.lst
  done
  # A hybrid MBR: the GPT's own place, then the EFI system partition as an MBR partition too.
  cp --sparse=always damaged.img hybrid.img
  {
    printf '\0\0\0\0\xee\0\0\0\x01\0\0\0\xff\x07\0\0'
    printf '\0\0\0\0\xef\0\0\0\x00\x08\0\0\x00\x50\0\0'
  } | dd of=hybrid.img bs=1 seek=446 conv=notrunc status=none
  printf '%s\n' ' Partitions of hybrid.img: MBR, 2097152 sectors of 512 bytes' \
    '   p1  sectors 2-2048 (2h-800h)  2047 sectors  LBA 1-2047  1023.5 KiB  GPT protective 0xee' >expected_table
  table_row mkfs.vfat '   p2  sectors 2049-22528 (801h-5800h)  20480 sectors  LBA 2048-22527  10.0 MiB  EFI System 0xef' \
    'FAT16 "ESP"'
  echo '   free  sectors 22529-2097152 (5801h-200000h)  2074624 sectors  LBA 22528-2097151  1013.0 MiB' \
    >>expected_table
  echo '   GPT damaged: neither of its copies is sound; p1 stands for the GPT, not for a partition' \
    >>expected_table
  expect_table "a hybrid MBR before a damaged GPT" hybrid.img
  expect_as_oracles "a hybrid MBR before a damaged GPT" hybrid.img
  expect_lba_as_sfdisk "a hybrid MBR: the LBAs as sfdisk -d gives them" hybrid.img
  run --sectors=p1:1 hybrid.img never.lst
  expect_status "--sectors=p1:1 of a hybrid MBR's 0xee entry" 1
  expect_text "--sectors=p1:1 of a hybrid MBR's 0xee entry" \
    "${banner}No usable partition table on hybrid.img: its GPT is damaged"$'\n' stdout
  expect_absent "--sectors=p1:1 of a hybrid MBR's 0xee entry: no output" never.lst
  run --sectors=p2:1-2 hybrid.img esp.lst
  expect_status "--sectors=p2:1-2 of a hybrid MBR" 0
  expect_range "--sectors=p2:1-2 of a hybrid MBR" hybrid.img 2049 2050 esp.lst hybrid.img
}

# A GPT partition at 512-byte LBAs 2049-2051 lies inside 4096-byte sector 257 with LBAs 2048
# and 2052-2055 beside it: at that size it is shown with its bytes, and not listed. The one at
# LBAs 2056-2063 fills sector 258 exactly.
partitions_off_sector_cases() {
  truncate -s 4M odd.img
  printf 'label: gpt\nlabel-id: %s\nstart=2049, size=3, type=L, name="odd", uuid=%s1\nstart=2056, size=8, type=L, uuid=%s2\n' \
    0DD0DD00-0000-4000-8000-000000000000 0DD0DD01-0000-4000-8000-00000000000 \
    0DD0DD01-0000-4000-8000-00000000000 |
    sfdisk -q odd.img >/dev/null 2>sfdisk_error || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
  dd if="$data_dir/random-5000.bin" of=odd.img bs=512 seek=2048 conv=notrunc status=none
  cat >expected_table <<'TABLE'
 Partitions of odd.img: GPT, protective MBR, written for 512-byte sectors, disk id 0dd0dd00-0000-4000-8000-000000000000, 1024 sectors of 4096 bytes
   free  sectors 6-256 (6h-100h)  251 sectors  LBA 5-255  1004.0 KiB
   p1  sectors 257-257 (101h-101h)  1 sector  LBA 256-256  1.5 KiB (not on 4096-byte sector boundaries: bytes 1049088-1050623)  Linux filesystem "odd"  PARTUUID=0dd0dd01-0000-4000-8000-000000000001
   p2  sectors 258-258 (102h-102h)  1 sector  LBA 257-257  4.0 KiB  Linux filesystem  PARTUUID=0dd0dd01-0000-4000-8000-000000000002
   free  sectors 259-1019 (103h-3fbh)  761 sectors  LBA 258-1018  3.0 MiB
TABLE
  run --partitions --sector-size=4096 odd.img table.out
  expect_status "--partitions --sector-size=4096 of a partition off its sectors" 0
  expect_file "--partitions --sector-size=4096 of a partition off its sectors" expected_table table.out
  cp expected_table odd_expected
  expect_as_oracles "a GPT with a partition off 4096-byte sectors" odd.img
  # The bytes the line gives are those of sfdisk's start and size.
  local start size
  read -r start size < <(sfdisk -d odd.img | sed -n 's/^odd.img1 : start= *\([0-9]*\), size= *\([0-9]*\),.*/\1 \2/p')
  if grep -qF "bytes $((start * 512))-$(((start + size) * 512 - 1)))" table.out; then pass; else
    fail "the note's bytes are not sfdisk's start $start and size $size"
  fi
  local case expected
  while IFS='|' read -r case expected; do
    # shellcheck disable=SC2086
    run $case odd.img never.lst
    expect_status "refused: $case" 1
    expect_text "refused: $case" "${banner}${expected}"$'\n' stdout
    expect_absent "refused: $case: no output" never.lst
  done <<'CASES'
--sector-size=4096 --sectors=p1|p1 does not fit --sector-size=4096: it starts or ends inside a sector
--sector-size=4096 --sectors=p1:1|p1 does not fit --sector-size=4096: it starts or ends inside a sector
--sector-size=1024 --sectors=p1:2-|p1 does not fit --sector-size=1024: it starts or ends inside a sector
CASES
  run --sector-size=4096 --sectors=p2 odd.img p2.lst
  expect_status "--sector-size=4096 --sectors=p2 on its sectors" 0
  dd if=odd.img bs=4096 skip=257 count=1 status=none >p2_bytes
  "$reference" p2_bytes --name odd.img --first 258 --sector-size 4096 >expected_p2
  expect_file "--sector-size=4096 --sectors=p2 on its sectors" expected_p2 p2.lst
  # In the table's own size it fits.
  run --sectors=p1 odd.img p1.lst
  expect_status "--sectors=p1 at 512 bytes" 0
  expect_range "--sectors=p1 at 512 bytes" odd.img 2050 2052 p1.lst odd.img
}

# An extended partition with three logical ones, its chain then made to loop or to leave the
# disk by editing a link.
partitions_chain_cases() {
  for _ in $(seq 90); do cat "$data_dir/random-5000.bin"; done | head -c $((800 * 512)) >chain.img
  sfdisk -q chain.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "partitions: sfdisk: $(cat sfdisk_error)"; return; }
label: dos
label-id: 0x0000c0de
start=8, size=16, type=83
start=32, size=360, type=f
start=40, size=20, type=83
start=80, size=8, type=82
start=100, size=291, type=8e
TABLE
  cp chain.img chain_saved.img
  cat >chain_expected <<'TABLE'
 Partitions of chain.img: MBR, disk id 0x0000c0de, 800 sectors of 512 bytes
   free  sectors 2-8 (2h-8h)  7 sectors  LBA 1-7  3.5 KiB
   p1  sectors 9-24 (9h-18h)  16 sectors  LBA 8-23  8.0 KiB  Linux 0x83  PARTUUID=0000c0de-01
   free  sectors 25-32 (19h-20h)  8 sectors  LBA 24-31  4.0 KiB
   p2  sectors 33-392 (21h-188h)  360 sectors  LBA 32-391  180.0 KiB  Extended 0x0f  PARTUUID=0000c0de-02
   ebr   sector 33 (21h)  LBA 32  table of p5
   free  sectors 34-40 (22h-28h)  7 sectors  LBA 33-39  3.5 KiB
   p5  sectors 41-60 (29h-3ch)  20 sectors  LBA 40-59  10.0 KiB  Linux 0x83  PARTUUID=0000c0de-05
   free  sectors 61-79 (3dh-4fh)  19 sectors  LBA 60-78  9.5 KiB
   ebr   sector 80 (50h)  LBA 79  table of p6
   p6  sectors 81-88 (51h-58h)  8 sectors  LBA 80-87  4.0 KiB  Linux swap 0x82  PARTUUID=0000c0de-06
   free  sectors 89-99 (59h-63h)  11 sectors  LBA 88-98  5.5 KiB
   ebr   sector 100 (64h)  LBA 99  table of p7
   p7  sectors 101-391 (65h-187h)  291 sectors  LBA 100-390  145.5 KiB  Linux LVM 0x8e  PARTUUID=0000c0de-07
   free  sectors 392-800 (188h-320h)  409 sectors  LBA 391-799  204.5 KiB
TABLE
  cp chain_expected expected_table
  expect_table "three logical partitions" chain.img
  expect_as_oracles "three logical partitions" chain.img
  # The same as JSON, alone on standard output.
  cat >expected_json <<'JSON'
{
  "scheme": "mbr",
  "disk_id": "0x0000c0de",
  "sector_size": 512,
  "sectors": 800,
  "partitions": [
    {"number": 1, "first": 9, "last": 24, "lba_first": 8, "lba_last": 23, "sectors": 16, "type": {"name": "Linux", "code": "0x83"}, "name": null, "partuuid": "0000c0de-01", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 2, "first": 33, "last": 392, "lba_first": 32, "lba_last": 391, "sectors": 360, "type": {"name": "Extended", "code": "0x0f"}, "name": null, "partuuid": "0000c0de-02", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 5, "first": 41, "last": 60, "lba_first": 40, "lba_last": 59, "sectors": 20, "type": {"name": "Linux", "code": "0x83"}, "name": null, "partuuid": "0000c0de-05", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 6, "first": 81, "last": 88, "lba_first": 80, "lba_last": 87, "sectors": 8, "type": {"name": "Linux swap", "code": "0x82"}, "name": null, "partuuid": "0000c0de-06", "bootable": false, "attributes": [], "filesystem": null},
    {"number": 7, "first": 101, "last": 391, "lba_first": 100, "lba_last": 390, "sectors": 291, "type": {"name": "Linux LVM", "code": "0x8e"}, "name": null, "partuuid": "0000c0de-07", "bootable": false, "attributes": [], "filesystem": null}
  ],
  "free": [
    {"first": 2, "last": 8, "lba_first": 1, "sectors": 7},
    {"first": 25, "last": 32, "lba_first": 24, "sectors": 8},
    {"first": 34, "last": 40, "lba_first": 33, "sectors": 7},
    {"first": 61, "last": 79, "lba_first": 60, "sectors": 19},
    {"first": 89, "last": 99, "lba_first": 88, "sectors": 11},
    {"first": 392, "last": 800, "lba_first": 391, "sectors": 409}
  ],
  "ebrs": [
    {"sector": 33, "lba": 32, "table_of": 5},
    {"sector": 80, "lba": 79, "table_of": 6},
    {"sector": 100, "lba": 99, "table_of": 7}
  ]
}
JSON
  "$tulvo" --partitions=json chain.img - >chain.json 2>stderr
  status=$?
  expect_status "--partitions=json" 0
  expect_file "--partitions=json" expected_json chain.json
  expect_text "--partitions=json: the banner" "$banner" stderr
  # Once the chain ends early, no sector of the extended partition is known to be free.
  { sed -e '/free  sectors \(34\|61\|89\|392\)-/d' chain_expected &&
    echo '   free  sectors 393-800 (189h-320h)  408 sectors  LBA 392-799  204.0 KiB'; } \
    >broken_chain_expected

  # The EBRs sfdisk wrote: the first at the extended partition's start (LBA 32), the others
  # just before their partitions (LBA 79 and 99). The third's link, empty so far, is pointed
  # back at the second (relative to the extended partition: 79 - 32 = 47), then past the end.
  local third=$((99 * 512)) link
  link=$((third + 446 + 16))
  printf '\x00\x00\x00\x00\x05\x00\x00\x00\x2f\x00\x00\x00\x08\x00\x00\x00' |
    dd of=chain.img bs=1 seek=$link conv=notrunc status=none
  { cat broken_chain_expected &&
    echo '   chain ends: the link in the EBR at sector 100 points to sector 80, which was already read'; } \
    >expected_table
  expect_table "an EBR chain that loops back" chain.img
  printf '\xe8\x03' | dd of=chain.img bs=1 seek=$((link + 8)) conv=notrunc status=none
  { cat broken_chain_expected &&
    echo '   chain ends: the link in the EBR at sector 100 points to sector 1033, which is past the end of the disk'; } \
    >expected_table
  expect_table "an EBR chain that leaves the disk" chain.img
  # Listing still works on the partitions found before the chain's end.
  run --sectors=p7 chain.img p7.lst
  expect_status "--sectors=p7 on a broken chain" 0
  expect_range "--sectors=p7 on a broken chain" chain.img 101 391 p7.lst chain.img
}

# pN and pN:RANGE are ordinary ranges once resolved: byte for byte the disk's sectors.
partitions_range_cases() {
  cp chain_saved.img chain.img
  local range first last
  while IFS='|' read -r range first last; do
    run --sectors="$range" chain.img part.lst
    expect_status "--sectors=$range" 0
    expect_text "--sectors=$range: console" "$banner" stdout
    expect_range "--sectors=$range" chain.img "$first" "$last" part.lst chain.img
  done <<'RANGES'
p1|9|24
p5|41|60
p6:1|81|81
p5:3-4|43|44
p1:0x10-|24|24
p6:2-|82|88
p6:5-999|85|88
p2:1|33|33
p7:291|391|391
RANGES
  # The options that take a range take these too.
  { head -c $((100 * 512)) chain.img; head -c $((291 * 512)) /dev/zero;
    tail -c +$((391 * 512 + 1)) chain.img; } >squeezable.img
  run --squeeze --sectors=p7 squeezable.img squeezed.lst
  expect_status "--squeeze --sectors=p7" 0
  tail -c +$((100 * 512 + 1)) squeezable.img | head -c $((291 * 512)) >p7_bytes
  "$reference" p7_bytes --name squeezable.img --first 101 --squeeze >expected_squeezed
  expect_file "--squeeze --sectors=p7" expected_squeezed squeezed.lst
  # A restore of a partition's listing puts it back in its place on the whole image.
  run --sectors=p6 chain.img p6.lst
  head -c $((800 * 512)) /dev/zero >blank.img
  run --restore p6.lst blank.img
  expect_status "--restore of a partition's listing" 0
  { head -c $((80 * 512)) /dev/zero; tail -c +$((80 * 512 + 1)) chain.img | head -c $((8 * 512));
    head -c $((712 * 512)) /dev/zero; } >expected_blank
  expect_file "--restore of a partition's listing" expected_blank blank.img

  # A table that claims more than the disk holds: the listing ends at the disk's end.
  head -c $((380 * 512)) chain.img >short.img
  run --sectors=p7 short.img short.lst
  expect_status "--sectors=p7 past the disk's end" 0
  expect_range "--sectors=p7 past the disk's end" short.img 101 380 short.lst short.img
  truncate -s $((800 * 512)) small.img
  printf 'label: dos\nstart=64, size=64, type=83\nstart=200, size=100, type=83\n' |
    sfdisk -q small.img >/dev/null 2>&1
  truncate -s $((150 * 512)) small.img
  run --sectors=p2 small.img never.lst
  expect_status "--sectors=p2 wholly past the disk's end" 1
  expect_text "--sectors=p2 wholly past the disk's end" \
    "${banner}Sector 201 is past the end of small.img"$'\n' stdout
  expect_absent "--sectors=p2 wholly past the disk's end: no output" never.lst
}

# The messages: the option rule, no table, no partition, past a partition's end, an input that
# is no file or disk. Nothing is created.
partitions_refusal_cases() {
  head -c 5000 "$data_dir/random-5000.bin" >random.img
  # A FIFO with no writer: refused at once, never waited on.
  rm -f parts_fifo && mkfifo parts_fifo
  local case expected
  while IFS='|' read -r case expected; do
    # shellcheck disable=SC2086
    run $case
    expect_status "refused: $case" 1
    expect_text "refused: $case" "${banner}${expected}"$'\n' stdout
  done <<'CASES'
--partitions --sectors=1 chain.img never.lst|--partitions cannot be used with --sectors
--squeeze --partitions chain.img never.lst|--partitions cannot be used with --squeeze
--partitions chain.img never.lst --keep-going|--partitions cannot be used with --keep-going
--partitions --partitions --squeeze chain.img never.lst|--partitions cannot be used with --squeeze
--partitions --sectors=p0 chain.img never.lst|Bad sector range p0
--sectors=p chain.img never.lst|Bad sector range p
--sectors=p1: chain.img never.lst|Bad sector range p1:
--sectors=p1:0 chain.img never.lst|Bad sector range p1:0
--sectors=P1 chain.img never.lst|Bad sector range P1
--sectors=p1:4-2 chain.img never.lst|Bad sector range p1:4-2
--partitions random.img never.lst|No partition table on random.img
--sectors=p1 random.img never.lst|No partition table on random.img
--sectors=p3 chain.img never.lst|No partition p3 on chain.img
--sectors=p8 chain.img never.lst|No partition p8 on chain.img
--sectors=p6:9 chain.img never.lst|Sector 9 is past the end of p6
--sectors=p6:0x10- chain.img never.lst|Sector 16 is past the end of p6
--partitions /dev/zero never.lst|Can't open /dev/zero: partitions need a file or a disk
--sectors=p1 /dev/null never.lst|Can't open /dev/null: partitions need a file or a disk
--partitions parts_fifo never.lst|Can't open parts_fifo: partitions need a file or a disk
--sectors=p1 parts_fifo never.lst|Can't open parts_fifo: partitions need a file or a disk
--partitions missing.img never.lst|Can't open missing.img
CASES
  run --restore --partitions chain.img never.lst
  expect_status "refused: --restore --partitions" 1
  expect_text "refused: --restore --partitions" \
    "${restore_banner}--partitions cannot be used with --restore"$'\n' stdout
  expect_absent "refused cases create nothing" never.lst
  : >empty.img
  run --partitions empty.img never.lst
  expect_text "an empty file" "${banner}No partition table on empty.img"$'\n' stdout
  expect_absent "an empty file: no output" never.lst
  from_filled_pipe random.img "$tulvo" --partitions - never.lst >stdout
  expect_status "--partitions from a pipe" 1
  expect_text "--partitions from a pipe" \
    "${banner}Can't open -: partitions need a file or a disk"$'\n' stdout
  expect_absent "--partitions from a pipe: no output" never.lst

  # Standard input's own file is a file; standard output named on the command line takes the
  # table alone (for a pipe), the banner going to standard error; typed, it follows the banner.
  "$tulvo" --partitions - - <chain.img >stdout 2>stderr
  status=$?
  expect_status "--partitions - -" 0
  sed 's/of chain.img:/of -:/' chain_expected >expected_dash
  expect_file "--partitions - -" expected_dash stdout
  expect_text "--partitions - -: the banner" "$banner" stderr
  "$tulvo" --partitions chain.img /dev/stdout >stdout 2>stderr
  expect_file "--partitions chain.img /dev/stdout" chain_expected stdout
  expect_text "--partitions chain.img /dev/stdout: the banner" "$banner" stderr
  printf 'chain.img\n-\n' >stdin
  run --partitions
  { printf '%sEnter filename: Enter output device: ' "$banner"; cat chain_expected; } >expected_dash
  expect_file "--partitions with a typed -" expected_dash stdout
  run --partitions chain.img /dev/full
  expect_status "--partitions onto /dev/full" 1
  expect_text "--partitions onto /dev/full" "${banner}Write error on /dev/full"$'\n' stdout
  printf 'keep' >kept && cp kept chain_copy.img
  run --partitions chain.img chain.img
  expect_status "--partitions onto the input" 1
  expect_text "--partitions onto the input" "${banner}Can't open chain.img: it is the input file"$'\n' stdout
  printf 'chain.img\ntyped.out\n' >stdin
  run --partitions
  expect_status "--partitions with typed names" 0
  expect_text "--partitions with typed names: prompts" \
    "${banner}Enter filename: Enter output device: " stdout
  expect_file "--partitions with typed names" chain_expected typed.out
}

# A disk with bad sectors (served by the FUSE fixture): the table needs its own sectors and
# those that start the partitions; a partition's listing needs only the table and itself.
partitions_failing_cases() {
  mkdir served
  mount_faulty served media || { fail "partitions: the FUSE fixture could not be mounted"; return; }
  cp chain_saved.img served/chain.img
  local input=media/chain.img
  # Sectors 9-12 start p1; sector 85 lies inside p6.
  printf 'read %d %d\nread %d %d\n' $((8 * 512)) $((12 * 512)) $((84 * 512)) $((85 * 512)) \
    >served/.chain.img.faults
  # The table is written with what could be read, then the read error is said (p6 starts
  # with 4 KiB read as one piece, which holds sector 85).
  run --partitions "$input" table.out
  expect_status "--partitions with p1's start unreadable" 1
  expect_text "--partitions with p1's start unreadable" "${banner}Read error on $input"$'\n' stdout
  sed -e "s|of chain.img:|of $input:|" \
    -e 's/\(p[16]  .* 0x8[23]\)  PARTUUID/\1  (its start could not be read)  PARTUUID/' \
    chain_expected >expected_table
  expect_file "--partitions with p1's start unreadable: the table" expected_table table.out
  run --partitions=json "$input" table.json
  expect_status "--partitions=json with p1's start unreadable" 1
  json_notes table.json >notes
  expect_text "--partitions=json with p1's start unreadable: the notes" \
    $'p1: its start could not be read\np6: its start could not be read\n' notes
  run --sectors=p7 "$input" p7.lst
  expect_status "--sectors=p7 with p1's start unreadable" 0
  expect_range "--sectors=p7 with p1's start unreadable" chain_saved.img 101 391 p7.lst "$input"
  run --keep-going --sectors=p6 "$input" p6.lst
  expect_status "--keep-going --sectors=p6 past a bad sector" 1
  expect_text "--keep-going --sectors=p6 past a bad sector" \
    "${banner}Read error on $input: 1 sector could not be read"$'\n' stdout
  # An EBR that cannot be read ends the chain; a partition that may lie past it is not known.
  printf 'read %d %d\n' $((79 * 512)) $((80 * 512)) >served/.chain.img.faults
  run --partitions "$input" table.out
  expect_status "--partitions with an EBR unreadable" 1
  { sed -e "s|of chain.img:|of $input:|" broken_chain_expected | head -n 7 &&
    tail -n 1 broken_chain_expected &&
    echo '   chain ends: the EBR at sector 80 could not be read'; } >expected_table
  expect_file "--partitions with an EBR unreadable" expected_table table.out
  run --sectors=p7 "$input" never.lst
  expect_status "--sectors=p7 behind an EBR unreadable" 1
  expect_text "--sectors=p7 behind an EBR unreadable" "${banner}Read error on $input"$'\n' stdout
  run --sectors=p5:2 "$input" p5.lst
  expect_status "--sectors=p5:2 before an EBR unreadable" 0
  expect_range "--sectors=p5:2 before an EBR unreadable" chain_saved.img 42 42 p5.lst "$input"
  partitions_failing_gpt_cases
  printf 'read 0 512\n' >served/.chain.img.faults
  run --partitions "$input" never.lst
  expect_status "--partitions with the MBR unreadable" 1
  expect_text "--partitions with the MBR unreadable" "${banner}Read error on $input"$'\n' stdout
  run --sectors=p1 "$input" never.lst
  expect_status "--sectors=p1 with the MBR unreadable" 1
  expect_text "--sectors=p1 with the MBR unreadable" "${banner}Read error on $input"$'\n' stdout
  expect_absent "--sectors=p1 with the MBR unreadable: no output" never.lst
}

# A GPT whose entry arrays cannot be read (sfdisk put the primary at LBAs 2-33, the backup at
# 2097119-2097150): with one of them left, it stands in; with neither, the table is not known,
# and the protective MBR does not stand in for it. The same for both headers (LBA 1 and the
# last).
partitions_failing_gpt_cases() {
  cp --sparse=always gpt.img served/gpt.img
  local input=media/gpt.img primary="read $((2 * 512)) $((34 * 512))"
  local backup="read $((2097119 * 512)) $((2097151 * 512))"
  # Nor do headers that cannot be read, behind an MBR that marks a GPT.
  local headers="read 512 1024
read $((2097151 * 512)) $((2097152 * 512))"
  local args what
  for what in "entry arrays" headers; do
    if [ "$what" = headers ]; then echo "$headers"; else printf '%s\n' "$primary" "$backup"; fi \
      >served/.gpt.img.faults
    for args in --partitions --sectors=p1:1 --sectors=p1 "--sector-size=4096 --sectors=p2"; do
      # shellcheck disable=SC2086
      run $args "$input" never.lst
      expect_status "$args with both $what unreadable" 1
      expect_text "$args with both $what unreadable" "${banner}Read error on $input"$'\n' stdout
      expect_absent "$args with both $what unreadable: no output" never.lst
    done
  done
  # The primary's array alone unreadable: the backup stands in, as for a damaged primary.
  printf '%s\n' "$primary" >served/.gpt.img.faults
  run --partitions "$input" table.out
  expect_status "--partitions with the primary entry array unreadable" 0
  sed -e "1s|.*| Partitions of $input: GPT (backup header; the primary is damaged), protective MBR, disk id 6a5e1a3c-0b1d-4c2e-9f30-a1b2c3d4e5f6, 2097152 sectors of 512 bytes|" \
    gpt_expected >expected_table
  sed 's/  UUID=[^ ]*//' table.out >table.shown
  expect_file "--partitions with the primary entry array unreadable" expected_table table.shown
  run --sectors=p1:1 "$input" p1.lst
  expect_status "--sectors=p1:1 with the primary entry array unreadable" 0
  expect_range "--sectors=p1:1 with the primary entry array unreadable" gpt.img 2049 2049 p1.lst \
    "$input"
  : >served/.gpt.img.faults
}

# A disk's own device: its table as a file's, and a GPT written for 4096-byte sectors.
partitions_device_cases() {
  local loop
  loop=$(losetup -f --show --read-only chain.img 2>losetup_error) ||
    { fail "partitions: losetup failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  sed "s|of chain.img:|of $loop:|" chain_expected >expected_table
  expect_table "--partitions of a loop device" "$loop"
  run --sectors=p5:2-3 "$loop" loop.lst
  expect_status "--sectors=p5:2-3 of a loop device" 0
  expect_range "--sectors=p5:2-3 of a loop device" chain.img 42 43 loop.lst "$loop"

  # sfdisk on a loop device of 4096-byte sectors writes the GPT in those; read with 512-byte
  # sectors, it is found at byte 4096 and its numbers are converted.
  truncate -s 64M g4k.img
  loop=$(losetup -b 4096 -f --show g4k.img 2>losetup_error) ||
    { fail "partitions: losetup -b 4096 failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  printf 'label: gpt\nlabel-id: %s\nstart=256, size=1024, type=L, name="big sectors", uuid=%s1\nstart=2048, size=100, type=S, uuid=%s2\n' \
    4C4C4C4C-0000-4000-8000-000000000000 4C4C4C4C-0000-4000-8000-00000000000 \
    4C4C4C4C-0000-4000-8000-00000000000 |
    sfdisk -q --no-reread "$loop" >/dev/null 2>sfdisk_error ||
    { fail "partitions: sfdisk on a 4096-byte loop device: $(cat sfdisk_error)"; return; }
  sync
  losetup -d "$loop"
  partition_loops=("${partition_loops[@]/$loop/}")
  cat >expected_table <<'TABLE'
 Partitions of g4k.img: GPT, protective MBR, written for 4096-byte sectors, disk id 4c4c4c4c-0000-4000-8000-000000000000, 131072 sectors of 512 bytes
   p1  sectors 2049-10240 (801h-2800h)  8192 sectors  LBA 2048-10239  4.0 MiB  Linux filesystem "big sectors"  PARTUUID=4c4c4c4c-0000-4000-8000-000000000001
   free  sectors 10241-16384 (2801h-4000h)  6144 sectors  LBA 10240-16383  3.0 MiB
   p2  sectors 16385-17184 (4001h-4320h)  800 sectors  LBA 16384-17183  400.0 KiB  Linux swap  PARTUUID=4c4c4c4c-0000-4000-8000-000000000002
   free  sectors 17185-131032 (4321h-1ffd8h)  113848 sectors  LBA 17184-131031  55.6 MiB
TABLE
  expect_table "a GPT written for 4096-byte sectors" g4k.img
  dd if="$data_dir/random-5000.bin" of=g4k.img bs=4096 seek=2049 count=1 conv=notrunc status=none
  run --sectors=p2:9-16 g4k.img g4k.lst
  expect_status "--sectors=p2:9-16 of a 4096-byte GPT" 0
  expect_range "--sectors=p2:9-16 of a 4096-byte GPT" g4k.img 16393 16400 g4k.lst g4k.img

  # A disk of 4096-byte sectors holding a GPT written for 512 (odd.img): disk is 4096 there.
  loop=$(losetup -b 4096 -f --show --read-only odd.img 2>losetup_error) ||
    { fail "partitions: losetup -b 4096 failed: $(cat losetup_error)"; return; }
  partition_loops+=("$loop")
  run --sector-size=disk --sectors=p1 "$loop" never.lst
  expect_status "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors" 1
  expect_text "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors" \
    "${banner}p1 does not fit --sector-size=4096: it starts or ends inside a sector"$'\n' stdout
  expect_absent "--sector-size=disk --sectors=p1 off a 4096-byte disk's sectors: no output" never.lst
  sed "s|of odd.img:|of $loop:|" odd_expected >expected_table
  run --partitions --sector-size=disk "$loop" table.out
  expect_status "--partitions --sector-size=disk of a 4096-byte disk" 0
  expect_file "--partitions --sector-size=disk of a 4096-byte disk" expected_table table.out
}
