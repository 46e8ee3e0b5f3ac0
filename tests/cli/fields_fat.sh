# Sourced by tests/cli_test.sh.
#
# The fields of FAT, exFAT and NTFS boot sectors (and FAT32's FSInfo sectors, the backups)
# that --structures shows, compared value by value with what the tools report: fsck.fat -v and
# minfo for FAT, dump.exfat for exFAT, ntfsinfo -m for NTFS, blkid for each serial. The names
# each tool uses are mapped to ours in tests/support/fields_oracle_fat.py.

# fields_fat_place DISK START SIZE_MIB TOOL ARG...: formats part_START.img of SIZE_MIB with
# TOOL ARG... and writes it into DISK at sector START, holes kept.
fields_fat_place() {
  local disk=$1 start=$2 size=$3
  shift 3
  rm -f "part_$start.img" && truncate -s "${size}M" "part_$start.img"
  "$@" "part_$start.img" >tool_output 2>&1 </dev/null || {
    fail "fields_fat: $1 failed: $(tail -n 3 tool_output)"
    return 1
  }
  dd if="part_$start.img" of="$disk" bs=512 seek="$start" conv=notrunc,sparse status=none
}

# fields_fat_oracle CASE KIND LISTING PAGE SECTOR_BYTES VOLUME: the tools' reports of VOLUME
# (a file holding just the volume) against the fields LISTING shows for it from PAGE on.
fields_fat_oracle() {
  local name=$1 kind=$2 listing=$3 page=$4 sector_bytes=$5 volume=$6 tools=()
  case $kind in
    fat)
      fsck.fat -v -n "$volume" >fsck.out 2>&1
      MTOOLS_SKIP_CHECK=1 minfo -i "$volume" :: >minfo.out 2>&1
      tools=(fsck.out minfo.out)
      ;;
    exfat)
      dump.exfat "$volume" >dump.out 2>&1
      tools=(dump.out)
      ;;
    ntfs)
      ntfsinfo -m -f "$volume" >ntfsinfo.out 2>&1
      tools=(ntfsinfo.out)
      ;;
  esac
  blkid -p -o export "$volume" >blkid.out 2>&1
  # -B: no bytecode written into the source tree for the module it imports.
  if python3 -B "$support_dir/fields_oracle_fat.py" "$kind" "$listing" "$page" "$sector_bytes" \
    "$volume" "${tools[@]}" blkid.out >oracle.out 2>&1; then
    pass
  else
    fail "fields_fat: $name: $(tr '\n' ';' <oracle.out)"
  fi
}

# An MBR with FAT32, FAT16, exFAT and NTFS partitions, each made by its own mkfs.
fields_fat_mbr_case() {
  truncate -s 64M disk.img
  sfdisk -q disk.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "fields_fat: sfdisk: $(cat sfdisk_error)"; return; }
label: dos
label-id: 0x5eed0031
start=2048, size=40960, type=c
start=43008, size=16384, type=6
start=59392, size=16384, type=7
start=75776, size=20480, type=7
TABLE
  fields_fat_place disk.img 2048 20 mkfs.fat -F 32 -h 2048 -n 'FAT32 VOL' -i 1234abcd || return
  fields_fat_place disk.img 43008 8 mkfs.fat -F 16 -s 1 -h 43008 -n SIXTEEN -i 0badcafe || return
  fields_fat_place disk.img 59392 8 mkfs.exfat -L 'ex vol' || return
  fields_fat_place disk.img 75776 10 mkntfs -q -f -Q -F -p 75776 -L 'NT vol' || return
  run --structures disk.img -
  expect_status "fields_fat: --structures of an MBR disk" 0
  cp stdout mbr.out
  fields_fat_oracle "FAT32 in partition 1" fat mbr.out 2049 512 part_2048.img
  fields_fat_oracle "FAT16 in partition 2" fat mbr.out 43009 512 part_43008.img
  fields_fat_oracle "exFAT in partition 3" exfat mbr.out 59393 512 part_59392.img
  fields_fat_oracle "NTFS in partition 4" ntfs mbr.out 75777 512 part_75776.img
  # The sectors listed: the MBR, FAT32's boot sector, FSInfo and their backups, FAT16's boot
  # sector, exFAT's boot and checksum sectors twice, NTFS's boot sector and its backup in the
  # partition's last sector.
  tr -d '\r' <mbr.out | sed -n 's/^ File: disk.img *Sector: *\([0-9]*\) .*/\1/p' | tr '\n' ' ' >sectors
  expect_text "fields_fat: the sectors --structures lists" \
    "1 2049 2050 2055 2056 43009 59393 59404 59405 59416 75777 96256 " sectors
  # The listing, its blocks passed over, puts each of those sectors back in its place.
  run --restore mbr.out restored.img
  expect_status "fields_fat: --restore of the --structures listing" 0
  local sector differing="" listed
  read -ra listed <sectors
  for sector in "${listed[@]}"; do
    cmp -s <(dd if=disk.img bs=512 skip=$((sector - 1)) count=1 status=none) \
      <(dd if=restored.img bs=512 skip=$((sector - 1)) count=1 status=none) ||
      differing="$differing $sector"
  done
  if [ -z "$differing" ]; then pass; else
    fail "fields_fat: restored sectors that differ from the disk's:$differing"
  fi

  # Sound, the table names them all.
  run --partitions disk.img -
  if grep -q 'FAT16 "SIXTEEN"' stdout && grep -q 'exFAT "ex vol"' stdout; then pass; else
    fail "fields_fat: the table of the sound disk: $(cat stdout)"
  fi
  # exFAT's checksum sector and backup boot sector a rescue left unread: --structures lists
  # their sectors all the same, and the page of their run says so (the backup's checksum sector
  # is not looked for without the backup).
  cat >exfat.map <<'MAP'
# Mapfile. Created by GNU ddrescue version 1.27
# current_pos  current_status  current_pass
0x00000000     +               1
#      pos        size  status
0x00000000  0x00001600  +
0x00001600  0x00000400  -
0x00001A00  0x007FE600  +
MAP
  run -q --structures --mapfile=exfat.map part_59392.img unrescued.lst
  expect_status "fields_fat: --structures --mapfile" 0
  tr -d '\r' <unrescued.lst | grep -E '^ (File: |Fields of the |Sectors? )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >unrescued_pages
  expect_text "fields_fat: --structures --mapfile: the pages" "page 1
 Fields of the exFAT boot sector
page 12
 Sectors 12-13 (ch-dh) could not be read: not rescued (bad sector)
" unrescued_pages

  # FAT32's FSInfo and backup placed past the reserved sectors, in the FATs: not followed, so
  # no FAT sector is shown as FSInfo or as a boot sector.
  cp --sparse=always disk.img places.img
  printf '\376\377\375\377' | dd of=places.img bs=1 seek=$((2048 * 512 + 48)) conv=notrunc \
    status=none
  run --structures places.img -
  tr -d '\r' <stdout | grep -E '^ Fields of the FAT32|FSInfo sector:|backup boot sector:' \
    >places
  expect_text "fields_fat: FAT32 places outside the reserved sectors" \
    " Fields of the FAT32 boot sector
 = 030-031  FSInfo sector: 65534 (0xfffe), sector 67583 (outside the reserved sectors: not followed)
 = 032-033  backup boot sector: 65533 (0xfffd), sector 67582 (outside the reserved sectors: not followed)
" places
  rm -f places.img
  # A media byte no FAT has: the block names the failed check, and the table names no FAT16.
  printf '\x12' | dd of=disk.img bs=1 seek=$((43008 * 512 + 21)) conv=notrunc status=none
  run --structures --sectors=43009-43009 disk.img -
  tr -d '\r' <stdout | grep -A 2 '^ Fields of the' >block
  expect_text "fields_fat: a damaged FAT16 boot sector's block" \
    " Fields of the FAT boot sector
 ! the media descriptor is not f0 or f8-ff
 = 000-002  jump: eb 3c 90
" block
  # A byte of exFAT's boot code changed: the checksum sector's block names the mismatch (the
  # backup region still matches), and the table still names the volume.
  printf '\x01' | dd of=disk.img bs=1 seek=$((59392 * 512 + 256)) conv=notrunc status=none
  run --structures --sectors=59404-59404 disk.img -
  tr -d '\r' <stdout | grep -A 1 '^ Fields of the' >block
  expect_text "fields_fat: an exFAT boot region checksum that does not match" \
    " Fields of the exFAT boot checksum sector
 ! the boot region checksum does not match
" block
  run --partitions disk.img -
  if grep -q '"ex vol"' stdout; then pass; else
    fail "fields_fat: a checksum mismatch hid the exFAT volume: $(cat stdout)"
  fi
  # An exFAT boot sector with three FATs: its block says so, and the table names no exFAT.
  printf '\x03' | dd of=disk.img bs=1 seek=$((59392 * 512 + 110)) conv=notrunc status=none
  run --structures --sectors=59393-59393 disk.img -
  tr -d '\r' <stdout | grep -A 2 '^ Fields of the' >block
  expect_text "fields_fat: a damaged exFAT boot sector's block" \
    " Fields of the exFAT boot sector
 ! the number of FATs is not 1 or 2
 = 000-002  jump: eb 76 90
" block
  run --partitions disk.img -
  if grep -q 'SIXTEEN\|ex vol' stdout; then
    fail "fields_fat: the table still names a damaged volume: $(grep 'SIXTEEN\|ex vol' stdout)"
  else
    pass
  fi
}

# Whole-disk volumes: a FAT12 floppy whose label mlabel changed, and a FAT32 volume of 4096-byte
# sectors listed in sectors of 4096, its FSInfo and backups a sector each.
fields_fat_whole_disk_cases() {
  truncate -s 1440K floppy.img
  mkfs.fat -F 12 -n OLD -i 00c0ffee floppy.img >tool_output 2>&1 || {
    fail "fields_fat: mkfs.fat -F 12: $(tail -n 3 tool_output)"
    return
  }
  MTOOLS_SKIP_CHECK=1 mlabel -i floppy.img ::Floppy >tool_output 2>&1 ||
    fail "fields_fat: mlabel: $(cat tool_output)"
  run --structures floppy.img -
  expect_status "fields_fat: --structures of a floppy" 0
  cp stdout floppy.out
  fields_fat_oracle "a FAT12 floppy" fat floppy.out 1 512 floppy.img

  truncate -s 40M big.img
  mkfs.fat -F 32 -S 4096 -s 1 -n BIGSECTORS big.img >tool_output 2>&1 || {
    fail "fields_fat: mkfs.fat -S 4096: $(tail -n 3 tool_output)"
    return
  }
  run --structures --sector-size=4096 big.img -
  expect_status "fields_fat: --structures in sectors of 4096" 0
  cp stdout big.out
  fields_fat_oracle "FAT32 of 4096-byte sectors" fat big.out 1 4096 big.img

  truncate -s 16M ntfs4k.img
  mkntfs -q -f -Q -F -s 4096 -c 8192 ntfs4k.img >tool_output 2>&1 || {
    fail "fields_fat: mkntfs -s 4096: $(tail -n 3 tool_output)"
    return
  }
  run --structures --sector-size=4096 ntfs4k.img -
  cp stdout ntfs4k.out
  fields_fat_oracle "NTFS of 4096-byte sectors" ntfs ntfs4k.out 1 4096 ntfs4k.img

  # mkfs.exfat takes the device's sector size: a loop device of 4096-byte sectors.
  if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null; then
    skip "fields_fat: exFAT of 4096-byte sectors (a loop device needs root and losetup)"
    return
  fi
  truncate -s 16M exfat4k.img
  local loop
  loop=$(losetup -b 4096 -f --show exfat4k.img 2>tool_output) || {
    fail "fields_fat: losetup -b 4096: $(cat tool_output)"
    return
  }
  mkfs.exfat -L 'big sectors' "$loop" >tool_output 2>&1 || fail "fields_fat: mkfs.exfat: $(tail -n 3 tool_output)"
  losetup -d "$loop"
  run --structures --sector-size=4096 exfat4k.img -
  cp stdout exfat4k.out
  fields_fat_oracle "exFAT of 4096-byte sectors" exfat exfat4k.out 1 4096 exfat4k.img
}

group_fields_fat() {
  local missing
  missing=$(missing_tool sfdisk blkid python3 mkfs.fat fsck.fat minfo mlabel mkfs.exfat dump.exfat \
    mkntfs ntfsinfo)
  if [ -n "$missing" ]; then
    skip "fields_fat: $missing is not installed (needs fdisk, util-linux, python3, dosfstools," \
      "mtools, exfatprogs, ntfs-3g)"
    return
  fi
  fields_fat_mbr_case
  fields_fat_whole_disk_cases
}
