# Sourced by tests/cli_test.sh.

# Tables of disks whose partitions hold filesystems (an MBR with an extended chain, a GPT with
# named partitions, both damaged, whole-disk filesystems), and the same tables on failing media.
group_formatted() {
  local missing
  missing=$(missing_tool sfdisk)
  if [ -n "$missing" ]; then
    fail "formatted: sfdisk is not installed (fdisk): no table can be made"
    return
  fi
  partitions_mbr_cases
  partitions_gpt_cases
  missing=$(faulty_media_missing)
  if [ -n "$missing" ]; then
    skip "formatted: the failing-media cases: $missing"
  else
    make_chain_image || { fail "formatted: sfdisk: $(cat sfdisk_error)"; return; }
    trap 'unmount_faulty; rm -rf "$work"' EXIT
    partitions_failing_cases
    unmount_faulty
    trap 'rm -rf "$work"' EXIT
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
