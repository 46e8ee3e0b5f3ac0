# Sourced by tests/cli_test.sh.
#
# --structures on ISO 9660 discs (Joliet, El Torito), LUKS1 and LUKS2 volumes, swap areas and an
# LVM2 physical volume made by their own tools: every value the tools report compared with the
# field the listing shows (tests/support/fields_oracle_misc.py), the rest with the bytes the
# test wrote.

# misc_oracle CASE KIND IMAGE [ARG...]: --structures IMAGE, checked by the oracle.
misc_oracle() {
  local name=$1 kind=$2 image=$3
  shift 3
  run --structures "$image" "$name.lst"
  expect_status "$name" 0
  if python3 "$support_dir/fields_oracle_misc.py" "$kind" "$name.lst" "$image" "$@" \
    >oracle.out 2>&1; then pass; else fail "$name: $(cat oracle.out)"; fi
}

# misc_fields LISTING TITLE: the field lines of the blocks titled TITLE, CR LF ends dropped.
misc_fields() {
  tr -d '\r' <"$1" | awk -v title=" Fields of the $2" '
    /^ Fields of the / { on = ($0 == title); next }
    on && /^ [=!] / { print }
    on && !/^ [=!] / { on = 0 }'
}

fields_misc_iso() {
  local missing
  missing=$(missing_tool genisoimage isoinfo blkid)
  if [ -n "$missing" ]; then
    skip "fields_misc: ISO 9660 ($missing is not installed)"
    return
  fi
  mkdir -p disc && printf 'hello\n' >disc/a.txt && head -c 2048 /dev/zero >disc/boot.img
  genisoimage -quiet -input-charset utf-8 -J -V "Grüße aus Köln" -sysid SYSTEM -A "an app" \
    -p preparer -publisher "a publisher" -volset "the set" -o joliet.iso disc 2>/dev/null
  misc_oracle "ISO 9660 with Joliet" iso joliet.iso
  genisoimage -quiet -V BOOTABLE -sysid SYS -A "boot app" -p prep -publisher pub -b boot.img \
    -no-emul-boot -boot-load-size 4 -o torito.iso disc 2>/dev/null
  misc_oracle "ISO 9660 with El Torito" iso torito.iso
  # The primary descriptor's identifiers on its first two pages of 512 bytes: the preparer's
  # runs past the first page's end and is named there, the application's starts the second.
  run --structures --sectors=65-66 torito.iso torito_primary.lst
  misc_fields torito_primary.lst "ISO 9660 primary volume descriptor" |
    grep -E ' identifier: | file structure ' >torito_primary.fields
  expect_text "ISO 9660 primary descriptor across its pages" \
    ' = 001-005  standard identifier: "CD001"
 = 008-027  system identifier: "SYS"
 = 028-047  volume identifier: "BOOTABLE"
 = 0be-13d  volume set identifier: ""
 = 13e-1bd  publisher identifier: "pub"
 = 1be-23d  data preparer identifier: "prep"
 = 03e-0bd  application identifier: "boot app"
 = 0be-0e2  copyright file identifier: ""
 = 0e3-107  abstract file identifier: ""
 = 108-12c  bibliographic file identifier: ""
 = 171-171  file structure version: 1 (0x1)
' torito_primary.fields
  # The descriptors span four sectors of 512 bytes: each field on the page where it starts.
  run --structures --sectors=67-70 torito.iso torito_boot.lst
  misc_fields torito_boot.lst "ISO 9660 boot record (El Torito)" >torito_boot.fields
  expect_text "El Torito boot record, from its page" \
    ' = 000-000  type: 0 (boot record)
 = 001-005  standard identifier: "CD001"
 = 006-006  version: 1 (0x1)
 = 007-026  boot system identifier: "EL TORITO SPECIFICATION"
 = 027-046  boot identifier: ""
 = 047-04a  boot catalog: '"$(misc_catalog torito.iso)"'
' torito_boot.fields
  # The volume space size's big-endian half changed: the disc fails its own check, which the
  # primary descriptor's block names, and the partition table names nothing.
  cp torito.iso torito_damaged.iso
  printf '\377' | dd of=torito_damaged.iso bs=1 seek=$((32768 + 84)) conv=notrunc status=none
  run --structures --sectors=65 torito_damaged.iso torito_damaged.lst
  misc_fields torito_damaged.lst "ISO 9660 primary volume descriptor" | head -n 1 \
    >torito_damaged.check
  local blocks
  blocks=$(isoinfo -d -i torito.iso | sed -n 's/^Volume size is: //p')
  expect_text "ISO 9660 with both-endian halves that differ" \
    " ! volume space size (blocks): little-endian half $blocks, big-endian half $((0xff000000 + blocks))
" torito_damaged.check
  run --partitions torito_damaged.iso damaged_iso.table
  expect_status "ISO 9660 with both-endian halves that differ: no name" 1
  expect_text "ISO 9660 with both-endian halves that differ: no name" \
    "${banner}No partition table on torito_damaged.iso
" stdout
  # A creation date of month 13, day 99, hour 25, minute 99, second 61, and a modification date
  # 0x80 quarter hours from GMT: neither is a date.
  cp torito.iso torito_dates.iso
  printf '2026139925996199\000' |
    dd of=torito_dates.iso bs=1 seek=$((32768 + 813)) conv=notrunc status=none
  printf '\200' | dd of=torito_dates.iso bs=1 seek=$((32768 + 846)) conv=notrunc status=none
  local modified
  modified=$(dd if=torito.iso bs=1 skip=$((32768 + 830)) count=16 status=none)
  run --structures --sectors=65-66 torito_dates.iso torito_dates.lst
  misc_fields torito_dates.lst "ISO 9660 primary volume descriptor" | grep ' date: ' |
    head -n 3 >torito_dates.fields
  expect_text "ISO 9660 dates that name no time" \
    " = 12d-13d  volume creation date: \"2026139925996199\" (not a date)
 = 13e-14e  volume modification date: \"$modified\" (not a date)
 = 14f-15f  volume expiration date: not set
" torito_dates.fields
  # A listing with fields, its UTF-8 labels among them, restores byte for byte.
  run --fields joliet.iso joliet_full.lst
  run --restore joliet_full.lst joliet_back.iso
  expect_status "ISO 9660 listing with fields restored" 0
  expect_file "ISO 9660 listing with fields restored" joliet.iso joliet_back.iso
}

# misc_catalog ISO: the boot catalog's block as the listing shows it, with its 512-byte sector.
misc_catalog() {
  local block
  block=$(isoinfo -d -i "$1" | sed -n 's/.*boot catalog is in sector \([0-9]*\).*/\1/p')
  printf '%d (0x%x), sector %d' "$block" "$block" $((block * 4 + 1))
}

fields_misc_luks() {
  if [ -n "$(missing_tool cryptsetup)" ]; then
    skip "fields_misc: LUKS (cryptsetup is not installed)"
    return
  fi
  truncate -s 20M luks1.img luks2.img
  printf 'passphrase' | cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 \
    luks1.img -
  misc_oracle "LUKS1" luks luks1.img
  printf 'passphrase' | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 \
    --pbkdf-force-iterations 1000 --label "a vault" --subsystem tests luks2.img -
  misc_oracle "LUKS2, both headers" luks luks2.img
  # Both headers' sectors listed with their fields restore byte for byte.
  run --fields --sectors=1-64 luks2.img luks2_headers.lst
  run --restore luks2_headers.lst luks2_headers.back
  expect_status "LUKS2 headers listed with fields, restored" 0
  head -c 32768 luks2.img >luks2_headers.bytes
  expect_file "LUKS2 headers listed with fields, restored" luks2_headers.bytes luks2_headers.back
  # A byte of the first header's JSON area changed: its checksum no longer matches, and the
  # partition table finds the volume through the second header.
  cp luks2.img luks2_damaged.img
  printf 'X' | dd of=luks2_damaged.img bs=1 seek=5000 conv=notrunc status=none
  misc_oracle "LUKS2, first header damaged" luks luks2_damaged.img damaged
  run --partitions luks2_damaged.img damaged_table.out
  sed 's/  UUID=[^ ]*//' damaged_table.out >damaged_table.shown
  expect_text "LUKS2, first header damaged: found through its second" \
    " Partitions of luks2_damaged.img: no partition table, 40960 sectors of 512 bytes
   whole  sectors 1-40960 (1h-a000h)  40960 sectors  LBA 0-40959  20.0 MiB  (no partition table)  LUKS \"a vault\"
" damaged_table.shown
}

fields_misc_swap() {
  local missing
  missing=$(missing_tool mkswap blkid sfdisk)
  if [ -n "$missing" ]; then
    skip "fields_misc: swap ($missing is not installed)"
    return
  fi
  truncate -s 1M swap.img swap64.img
  mkswap -L "swap space" -U 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d swap.img >/dev/null 2>&1
  misc_oracle "swap, pages of 4 KiB" swap swap.img 4096
  mkswap -p 65536 -L big swap64.img >/dev/null 2>&1
  misc_oracle "swap, pages of 64 KiB" swap swap64.img 65536
  # In a partition from sector 2049: its places counted in the disk's sectors.
  truncate -s 4M swapdisk.img
  printf 'start=2048, size=2048, type=82\n' | sfdisk -q swapdisk.img >/dev/null 2>&1
  dd if=swap.img of=swapdisk.img bs=512 seek=2048 conv=notrunc,sparse status=none
  # The header's fields on the page of its third sector, the signature on its eighth.
  run --structures swapdisk.img swapdisk.lst
  misc_fields swapdisk.lst "Linux swap header (pages of 4096 bytes)" >swapdisk.fields
  expect_text "swap header in a partition" \
    ' = 000-003  version: 1 (0x1)
 = 004-007  last page: 255 (0xff), sector 4089
 = 008-00b  bad pages: 0
 = 00c-01b  UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d
 = 01c-02b  label: "swap space"
 = 1f6-1ff  signature: "SWAPSPACE2"
' swapdisk.fields
}

fields_misc_lvm2() {
  local missing loop
  missing=$(missing_tool pvcreate pvs losetup blkid)
  if [ -n "$missing" ] || [ "$(id -u)" != 0 ]; then
    skip "fields_misc: LVM2 (${missing:-not root, so no loop device})"
    return
  fi
  truncate -s 8M pv.img
  loop=$(losetup -f --show pv.img) || {
    skip "fields_misc: LVM2 (no loop device)"
    return
  }
  partition_loops+=("$loop")
  local config="devices { filter=[\"a|^$loop\$|\", \"r|.*|\"] }"
  if ! pvcreate -q --config "$config" --devices "$loop" "$loop" >pvcreate.out 2>&1; then
    fail "fields_misc: pvcreate failed: $(tail -n 2 pvcreate.out)"
    detach_partition_loops
    return
  fi
  local report
  report=$(pvs --noheadings --nosuffix --units b -o dev_size,pe_start,pv_mda_size \
    --devices "$loop" "$loop" 2>/dev/null)
  detach_partition_loops
  # shellcheck disable=SC2086
  misc_oracle "LVM2 PV" lvm2 pv.img $report
  # A byte after the label's CRC changed: blkid no longer takes it for a PV, and the label's
  # fields say which check it fails.
  cp pv.img pv_damaged.img
  printf 'X' | dd of=pv_damaged.img bs=1 seek=$((512 + 40)) conv=notrunc status=none
  run --structures pv_damaged.img pv_damaged.lst
  misc_fields pv_damaged.lst "LVM2 label" | head -n 1 >pv_damaged.check
  expect_text "LVM2 label with a wrong CRC" ' ! CRC of the label does not match
' pv_damaged.check
  blkid -p -s TYPE -o value pv_damaged.img >pv_damaged.blkid
  expect_text "LVM2 label with a wrong CRC: blkid" "" pv_damaged.blkid
}

group_fields_misc() {
  trap 'detach_partition_loops; unmount_faulty; rm -rf "$work"' EXIT
  fields_misc_iso
  fields_misc_luks
  fields_misc_swap
  fields_misc_lvm2
}
