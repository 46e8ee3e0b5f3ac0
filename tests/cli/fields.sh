# Sourced by tests/cli_test.sh.

# --fields and --structures over the partition tables: the MBR with its EBRs and the GPT's
# headers and entries, field for field as sfdisk and sgdisk read them, a damaged header's CRC
# verdict, blocks on a page of 4096 bytes and a field that runs past its page, the sectors
# --structures lists, listings with fields restored byte-exact, and the refusals.
group_fields() {
  local missing
  missing=$(missing_tool sfdisk sgdisk python3)
  if [ -n "$missing" ]; then
    skip "fields: $missing is not installed"
    return
  fi
  fields_images || return
  fields_oracles
  fields_damaged_gpt
  fields_on_large_pages
  fields_past_the_page
  fields_structure_sectors
  fields_unrescued
  fields_unrescued_entries
  fields_saved_map
  fields_squeezed
  fields_boot_sector_alone
  fields_restored
  fields_with_page_lines
  fields_refusals
  if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
    trap 'detach_field_loops; rm -rf "$work"' EXIT
    fields_on_loop_devices
    detach_field_loops
    trap 'rm -rf "$work"' EXIT
  else
    skip "fields: the loop device cases (not root, or no losetup)"
  fi
}

# Loop devices attached by this group, detached however the suite ends.
field_loops=()
detach_field_loops() {
  local loop
  for loop in "${field_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  field_loops=()
}

# The disk itself: a loop device of gpt.img gives the image's blocks, and one of 4096-byte
# sectors lists them at its own size with --sector-size=disk.
fields_on_loop_devices() {
  local loop size
  for size in 512 4096; do
    loop=$(losetup -f --show --read-only -b "$size" gpt.img 2>losetup_error) ||
      { fail "fields: losetup -b $size: $(cat losetup_error)"; return; }
    field_loops+=("$loop")
    run -q --structures --sector-size=disk "$loop" loop.lst
    expect_status "--structures on a loop device of $size-byte sectors" 0
    blocks_of loop.lst >loop_blocks
    if [ "$size" = 512 ]; then
      run -q --structures gpt.img image.lst
    else
      run -q --structures --sector-size=4096 gpt.img image.lst
    fi
    blocks_of image.lst >image_blocks
    expect_file "--structures on a loop device of $size-byte sectors" image_blocks loop_blocks
  done
}

# fields_images: mbr.img, an MBR with a primary, an extended partition and two logical ones in
# it, and gpt.img, a GPT of two partitions with names and an attribute; both 8 MiB and sparse.
fields_images() {
  truncate -s 8M mbr.img gpt.img
  sfdisk -q mbr.img >/dev/null 2>sfdisk_error <<'TABLE' || { fail "fields: sfdisk: $(cat sfdisk_error)"; return 1; }
label: dos
label-id: 0x12345678
start=2048, size=4096, type=83, bootable
start=6144, size=8192, type=5
start=8192, size=2048, type=7
start=12288, size=1024, type=82
TABLE
  sgdisk -U 11111111-2222-3333-4444-555555555555 \
    -n 1:2048:+1M -t 1:ef00 -c 1:"EFI system" -u 1:aaaaaaaa-0000-0000-0000-000000000001 \
    -n 2:0:+2M -t 2:8300 -c 2:"root fs" -u 2:aaaaaaaa-0000-0000-0000-000000000002 -A 2:set:2 \
    gpt.img >/dev/null 2>sgdisk_error || { fail "fields: sgdisk: $(cat sgdisk_error)"; return 1; }
}

# expect_oracle CASE IMAGE LISTING: every table field of LISTING is what sfdisk and sgdisk say.
expect_oracle() {
  if python3 "$support_dir/fields_oracle_tables.py" "$2" "$3" >oracle_out 2>&1; then pass; else
    fail "$1: $(tr '\n' ';' <oracle_out)"
  fi
}

# blocks_of LISTING: the listing's headers' sector numbers and its field blocks, the dump lines
# left out: what a test compares byte for byte.
blocks_of() {
  tr -d '\r' <"$1" | grep -E '^ (File: |Fields of the |= |! )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/'
}

fields_oracles() {
  local image
  for image in mbr gpt; do
    run -q --structures "$image.img" "$image.lst"
    expect_status "--structures $image.img" 0
    expect_oracle "--structures $image.img against sfdisk and sgdisk" "$image.img" "$image.lst"
    run -q --fields --color=always "$image.img" "$image.colour.lst"
    expect_oracle "--fields --color=always $image.img against sfdisk and sgdisk" "$image.img" \
      "$image.colour.lst"
  done
  blocks_of mbr.lst >mbr_blocks
  expect_text "the MBR and its EBRs, field by field" "page 1
 Fields of the MBR
 = 1b8-1bb  disk identifier: 0x12345678
 = 1be-1cd  partition 1: status 0x80 (boot), CHS 0/32/33 to 0/97/33, type 0x83 (Linux), first LBA 2048 (0x800), count 4096 (0x1000), sectors 2049-6144
 = 1ce-1dd  partition 2: status 0x00, CHS 0/97/34 to 0/227/35, type 0x05 (Extended), first LBA 6144 (0x1800), count 8192 (0x2000), sectors 6145-14336
 = 1de-1ed  partition 3: empty
 = 1ee-1fd  partition 4: empty
 = 1fe-1ff  signature: 0xaa55 (55 aa)
page 6145
 Fields of the EBR of partition 5
 = 1be-1cd  logical partition: status 0x00, CHS 0/130/3 to 0/162/34, type 0x07 (NTFS/exFAT), first LBA 2048 (0x800), count 2048 (0x800), sectors 8193-10240
 = 1ce-1dd  next EBR: status 0x00, CHS 0/162/35 to 0/211/19, type 0x05 (Extended), first LBA 4096 (0x1000), count 3072 (0xc00), sectors 10241-13312
 = 1de-1ed  entry 3: empty
 = 1ee-1fd  entry 4: empty
 = 1fe-1ff  signature: 0xaa55 (55 aa)
page 10241
 Fields of the EBR of partition 6
 = 1be-1cd  logical partition: status 0x00, CHS 0/195/4 to 0/211/19, type 0x82 (Linux swap), first LBA 2048 (0x800), count 1024 (0x400), sectors 12289-13312
 = 1ce-1dd  next EBR: empty
 = 1de-1ed  entry 3: empty
 = 1ee-1fd  entry 4: empty
 = 1fe-1ff  signature: 0xaa55 (55 aa)
" mbr_blocks
  blocks_of gpt.lst | sed -n '/^page 2$/,/^page 16352$/p' >gpt_blocks
  expect_text "the GPT's primary header and entries, field by field" "page 2
 Fields of the GPT header (primary)
 = 000-007  signature: \"EFI PART\"
 = 008-00b  revision: 1.0 (0x00010000)
 = 00c-00f  header size: 92 (0x5c)
 = 010-013  header CRC-32: $(gpt_crc gpt.img 528) (matches)
 = 014-017  reserved: 0x00000000
 = 018-01f  my LBA: 1 (0x1), sector 2
 = 020-027  alternate LBA: 16383 (0x3fff), sector 16384
 = 028-02f  first usable LBA: 34 (0x22), sector 35
 = 030-037  last usable LBA: 16350 (0x3fde), sector 16351
 = 038-047  disk GUID: 11111111-2222-3333-4444-555555555555
 = 048-04f  entry array LBA: 2 (0x2), sector 3
 = 050-053  entry count: 128 (0x80)
 = 054-057  entry size: 128 (0x80)
 = 058-05b  entry array CRC-32: $(gpt_crc gpt.img 600) (matches)
page 3
 Fields of the GPT entries 1-4 (primary)
 = 000-00f  entry 1 type: EFI System (c12a7328-f81f-11d2-ba4b-00a0c93ec93b)
 = 010-01f  entry 1 unique GUID: aaaaaaaa-0000-0000-0000-000000000001
 = 020-027  entry 1 first LBA: 2048 (0x800), sector 2049
 = 028-02f  entry 1 last LBA: 4095 (0xfff), sector 4096
 = 030-037  entry 1 attributes: none
 = 038-07f  entry 1 name: \"EFI system\"
 = 080-08f  entry 2 type: Linux filesystem (0fc63daf-8483-4772-8e79-3d69d8477de4)
 = 090-09f  entry 2 unique GUID: aaaaaaaa-0000-0000-0000-000000000002
 = 0a0-0a7  entry 2 first LBA: 4096 (0x1000), sector 4097
 = 0a8-0af  entry 2 last LBA: 8191 (0x1fff), sector 8192
 = 0b0-0b7  entry 2 attributes: legacy-boot (0x0000000000000004)
 = 0b8-0ff  entry 2 name: \"root fs\"
 = 100-1ff  entries 3-4: empty
page 16352
" gpt_blocks
}

# gpt_crc IMAGE OFFSET: the 32-bit number stored at OFFSET, as the fields show a CRC.
gpt_crc() {
  od -An -tx4 -j "$2" -N4 "$1" | tr -d ' \n' | sed 's/^/0x/'
}

# A header with one byte changed: its CRC-32 no longer matches, which the block says twice; the
# table itself is read from the backup.
fields_damaged_gpt() {
  cp gpt.img damaged.img
  printf '\x23' | dd of=damaged.img bs=1 seek=$((512 + 40)) conv=notrunc status=none
  local computed
  computed=$(python3 -c 'import sys, zlib
h = bytearray(open(sys.argv[1], "rb").read()[512:604]); h[16:20] = bytes(4)
print("0x%08x" % zlib.crc32(h))' damaged.img)
  run -q --sectors=2 --fields damaged.img damaged.lst
  expect_status "a damaged GPT header" 0
  blocks_of damaged.lst | sed -n '1,3p;7p;11,12p' >damaged_blocks
  expect_text "a damaged GPT header: its CRC verdict" "page 2
 Fields of the GPT header (primary)
 ! the header's CRC-32 does not match
 = 010-013  header CRC-32: $(gpt_crc gpt.img 528) (does not match: computed $computed)
 = 028-02f  first usable LBA: 35 (0x23), sector 36
 = 030-037  last usable LBA: 16350 (0x3fde), sector 16351
" damaged_blocks
  run -q --structures damaged.img damaged_all.lst
  blocks_of damaged_all.lst | grep -E '^page|header \(backup\)|^ !' >damaged_pages
  expect_text "a damaged GPT header: the backup sound beside it" "page 1
page 2
 ! the header's CRC-32 does not match
page 3
page 16352
page 16384
 Fields of the GPT header (backup)
" damaged_pages
}

# At 4096 bytes a page holds the protective MBR, the GPT header and the first 24 entries: one
# block each, in the order of their first bytes, their ranges counted within the page.
fields_on_large_pages() {
  run -q --structures --sector-size=4096 gpt.img large.lst
  expect_status "--structures --sector-size=4096" 0
  blocks_of large.lst | grep -E '^page|Fields|= (1be|200|218|410|480|e00)-' >large_blocks
  expect_text "three blocks on a page of 4096 bytes" "page 1
 Fields of the MBR
 = 1be-1cd  partition 1: status 0x00, CHS 0/0/2 to 1/5/4, type 0xee (GPT protective), first LBA 1 (0x1), count 16383 (0x3fff), sectors 1-2048
 Fields of the GPT header (primary)
 = 200-207  signature: \"EFI PART\"
 = 218-21f  my LBA: 1 (0x1), sector 1
 Fields of the GPT entries 1-24 (primary)
 = 410-41f  entry 1 unique GUID: aaaaaaaa-0000-0000-0000-000000000001
 = 480-48f  entry 2 type: Linux filesystem (0fc63daf-8483-4772-8e79-3d69d8477de4)
page 2044
 Fields of the GPT entries 1-4 (backup)
 = e00-e0f  entry 1 type: EFI System (c12a7328-f81f-11d2-ba4b-00a0c93ec93b)
page 2048
 Fields of the GPT header (backup)
 = e00-e07  signature: \"EFI PART\"
" large_blocks
  expect_oracle "--structures --sector-size=4096 against sfdisk and sgdisk" gpt.img large.lst
}

# Entries of 136 bytes: the fourth one's name starts in the array's first sector and runs into
# the next, and is named whole on the page where it starts, whichever sectors are listed.
fields_past_the_page() {
  python3 "$support_dir/gpt_builder.py" odd.img 136
  run -q --sectors=3 --fields odd.img odd.lst
  blocks_of odd.lst | tail -n 2 >odd_blocks
  expect_text "a field that runs past its page" " = 1c8-1cf  entry 4 attributes: none
 = 1d0-217  entry 4 name: \"part 4\"
" odd_blocks
  run -q --sectors=4 --fields odd.img odd4.lst
  blocks_of odd4.lst >odd4_blocks
  expect_text "the page after it: no block of its own" "page 4
" odd4_blocks
}

# The sectors --structures lists: the MBR and each EBR; the GPT's headers and the entry sectors
# that hold an entry in use; within --lba or --sectors only those inside.
fields_structure_sectors() {
  local cases
  cases=$(
    cat <<'CASES'
mbr.img|1 6145 10241
gpt.img|1 2 3 16352 16384
gpt.img --lba=1-2|2 3
gpt.img --sectors=3-16383|3 16352
gpt.img --sector-size=1024|1 2 8176 8192
CASES
  )
  local image options expected
  while IFS='|' read -r image expected; do
    options=${image#* }
    [ "$options" = "$image" ] && options=
    image=${image%% *}
    # shellcheck disable=SC2086
    run -q --structures $options "$image" sectors.lst
    expect_status "--structures $options $image" 0
    blocks_of sectors.lst | sed -n 's/^page //p' | tr '\n' ' ' >listed
    expect_text "--structures $options $image: its sectors" "$expected " listed
  done <<<"$cases"
  : >zeros.img
  truncate -s 64K zeros.img
  run -q --structures zeros.img none.lst
  expect_status "--structures on zeros" 1
  expect_text "--structures on zeros" "No structure found in zeros.img"$'\n' stdout
}

# A GPT header its rescue left unread: --structures still lists its sector, whose page says so;
# the rest of the table is read from its backup.
fields_unrescued() {
  cat >gpt.map <<'MAP'
# Mapfile. Created by GNU ddrescue version 1.27
# current_pos  current_status  current_pass
0x00000000     +               1
#      pos        size  status
0x00000000  0x00000200  +
0x00000200  0x00000200  -
0x00000400  0x007FFC00  +
MAP
  run -q --structures --mapfile=gpt.map gpt.img unrescued.lst
  expect_status "--structures --mapfile" 0
  expect_text "--structures --mapfile: console" "Not rescued in gpt.map: 1 sector"$'\n' stdout
  tr -d '\r' <unrescued.lst | grep -E '^ (File: |Fields of the |Sector )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >unrescued_pages
  expect_text "--structures --mapfile: the pages" "page 1
 Fields of the MBR
page 2
 Sector 2 (2h) could not be read: not rescued (bad sector)
page 16352
 Fields of the GPT entries 1-4 (backup)
page 16384
 Fields of the GPT header (backup)
" unrescued_pages
  run -q --fields --keep-going --mapfile=gpt.map --sectors=1-2 gpt.img kept.lst
  expect_status "--fields --keep-going --mapfile" 0
  tr -d '\r' <kept.lst | grep -E '^ (Fields of the |Sector |! )' >kept_lines
  expect_text "--fields --keep-going --mapfile: the unread header names no fields" " Fields of the MBR
 Sector 2 (2h) could not be read: not rescued (bad sector)
" kept_lines
}

# An entry sector its rescue left unread hides only its own entries: the header names the
# failed read, the other sectors' entries are shown, and the unread one gets its page.
fields_unrescued_entries() {
  local bad expected
  while IFS='|' read -r bad expected; do
    {
      printf '# Mapfile\n0x00000000 +\n0x00000000 %s +\n' "$bad"
      printf '%s 0x00000200 -\n0x%08X 0x%08X +\n' "$bad" $((bad + 512)) $((0x800000 - bad - 512))
    } >entries.map
    run -q --structures --mapfile=entries.map gpt.img entries.lst
    expect_status "--structures, entry sector $bad unrescued" 0
    tr -d '\r' <entries.lst | grep -E '^ (File: |Fields of the |Sector |! )' |
      sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >entries_pages
    expect_text "--structures, entry sector $bad unrescued: the pages" "page 1
 Fields of the MBR
page 2
 Fields of the GPT header (primary)
 ! part of the entry array cannot be read
$(printf '%b' "$expected")
page 16352
 Fields of the GPT entries 1-4 (backup)
page 16384
 Fields of the GPT header (backup)
" entries_pages
  done <<'CASES'
0x00000400|page 3\n Sector 3 (3h) could not be read: not rescued (bad sector)
0x00000600|page 3\n Fields of the GPT entries 1-4 (primary)\npage 4\n Sector 4 (4h) could not be read: not rescued (bad sector)
CASES
}

# --fields --squeeze: a sector that holds a structure is listed with its fields even where it
# repeats the sector before it, and the listing restores byte-exact.
fields_squeezed() {
  cp gpt.img repeated.img
  dd if=gpt.img of=repeated.img bs=512 skip=2 seek=3 count=1 conv=notrunc status=none
  run -q --fields --squeeze --sectors=1-6 repeated.img squeezed.lst
  expect_status "--fields --squeeze over a repeated entry sector" 0
  tr -d '\r' <squeezed.lst | grep -E '^ (File: |Fields of the |Sectors? .* same as )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >squeezed_pages
  expect_text "--fields --squeeze over a repeated entry sector: the pages" "page 1
 Fields of the MBR
page 2
 Fields of the GPT header (primary)
page 3
 Fields of the GPT entries 1-4 (primary)
page 4
 Fields of the GPT entries 5-8 (primary)
page 5
 Sector 6 (6h) is the same as sector 5
" squeezed_pages
  dd if=repeated.img of=squeezed_want bs=512 count=6 status=none
  run -q --restore squeezed.lst squeezed_got
  expect_status "--fields --squeeze over a repeated entry sector: restored" 0
  expect_file "--fields --squeeze over a repeated entry sector: restored" squeezed_want squeezed_got
}

# A whole-disk FAT32 whose second sector its rescue left unread: sector 0 is judged by its own
# bytes, a boot sector and no MBR, and the unread FSInfo sector gets its page.
fields_boot_sector_alone() {
  if ! command -v mkfs.fat >/dev/null; then
    skip "fields: a FAT32 with an unread sector (mkfs.fat is not installed)"
    return
  fi
  truncate -s 40M fat32.img
  mkfs.fat -F 32 -i 12345678 fat32.img >/dev/null 2>&1 || { fail "fields: mkfs.fat failed"; return; }
  printf '# Mapfile\n0x00000000 +\n0x00000000 0x00000200 +\n0x00000200 0x00000200 -\n0x00000400 0x027FFC00 +\n' >fat32.map
  run -q --structures --mapfile=fat32.map fat32.img fat32.lst
  expect_status "--structures, a FAT32 with sector 2 unrescued" 0
  tr -d '\r' <fat32.lst | grep -E '^ (File: |Fields of the |Sector )' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >fat32_pages
  expect_text "--structures, a FAT32 with sector 2 unrescued: the pages" "page 1
 Fields of the FAT32 boot sector
page 2
 Sector 2 (2h) could not be read: not rescued (bad sector)
page 7
 Fields of the FAT32 boot sector (backup)
page 8
 Fields of the FAT32 FSInfo sector (backup)
" fat32_pages
}

# --structures --save-map: the sectors between the structures are marked not tried, so that the
# map's blocks stay contiguous and the map is taken back as a --mapfile.
fields_saved_map() {
  local options expected
  while IFS='|' read -r options expected; do
    # shellcheck disable=SC2086
    run -q --structures --keep-going --save-map=structures.map $options gpt.img /dev/null
    expect_status "--structures --save-map $options" 0
    grep -v '^# Command line' structures.map >saved_blocks
    expect_text "--structures --save-map $options" "# Mapfile. Created by tulvo
# current_pos  current_status  current_pass
$(printf '%b' "$expected")"$'\n' saved_blocks
    run -q --mapfile=structures.map --sectors=1 gpt.img /dev/null
    expect_status "--structures --save-map $options: taken back as a mapfile" 0
  done <<'CASES'
|0x00800000     +               1\n#      pos        size  status\n0x00000000  0x00000600  +\n0x00000600  0x007FB800  ?\n0x007FBE00  0x00000200  +\n0x007FC000  0x00003E00  ?\n0x007FFE00  0x00000200  +\n
--sectors=3-16383|0x007FC000     +               1\n#      pos        size  status\n0x00000000  0x00000400  ?\n0x00000400  0x00000200  +\n0x00000600  0x007FB800  ?\n0x007FBE00  0x00000200  +\n
CASES
}

# Listings with fields, plain and coloured, with --squeeze and --structures, restore to exactly
# the bytes they show.
fields_restored() {
  local options image
  for options in --fields "--fields --color=always" "--fields --squeeze" \
    "--fields --sector-size=4096"; do
    for image in mbr gpt odd; do
      # shellcheck disable=SC2086
      run -q $options "$image.img" restored.lst
      run -q --restore restored.lst restored.img
      expect_status "restore $options $image.img" 0
      expect_file "restore $options $image.img" "$image.img" restored.img
      rm -f restored.img
    done
  done
  # Only the sectors with structures: into a copy of the disk they came from, which they leave
  # as it was.
  cp gpt.img copy.img
  run -q --structures gpt.img structures.lst
  run -q --restore structures.lst copy.img
  expect_status "restore --structures gpt.img" 0
  expect_file "restore --structures gpt.img" gpt.img copy.img
}

# With --find and --compare the blocks follow the page's own line; a compared listing with its
# other lines and blocks is undone to OTHER's bytes.
fields_with_page_lines() {
  run -q --fields --find-text="EFI PART" gpt.img found.lst
  expect_status "--fields --find-text" 0
  tr -d '\r' <found.lst | grep -E '^ (File: |Found |Fields of the |= 000)' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >found_lines
  expect_text "--fields --find-text: the found line, then the block" "page 2
 Found at offset 0 (byte 512)
 Fields of the GPT header (primary)
 = 000-007  signature: \"EFI PART\"
page 16384
 Found at offset 0 (byte 8388096)
 Fields of the GPT header (backup)
 = 000-007  signature: \"EFI PART\"
" found_lines
  cp gpt.img changed.img
  printf '\x42' | dd of=changed.img bs=1 seek=440 conv=notrunc status=none
  run -q --fields --compare=gpt.img changed.img compared.lst
  expect_status "--fields --compare" 1
  tr -d '\r' <compared.lst | grep -E '^ (File: |Differs |Fields of the |= 1b8)' |
    sed -E 's/^ File: .*Sector: +([0-9]+) .*/page \1/' >compared_lines
  expect_text "--fields --compare: the differs line, then the block" "page 1
 Differs from gpt.img in 1 byte, first at offset 1b8
 Fields of the MBR
 = 1b8-1bb  disk identifier: 0x00000042
" compared_lines
  cp changed.img undone.img
  run -q --restore --undo compared.lst undone.img
  expect_status "--restore --undo of a listing with fields" 0
  expect_file "--restore --undo of a listing with fields" gpt.img undone.img
}

fields_refusals() {
  local cases
  cases=$(
    cat <<'CASES'
--structures --find=55aa mbr.img never.lst|--structures cannot be used with --find
--structures --find-text=EFI mbr.img never.lst|--structures cannot be used with --find-text
--structures --compare=gpt.img mbr.img never.lst|--structures cannot be used with --compare
--structures --squeeze mbr.img never.lst|--structures cannot be used with --squeeze
--restore --fields mbr.lst never.img|--restore cannot be used with --fields
--restore --structures mbr.lst never.img|--restore cannot be used with --structures
--partitions --fields mbr.img never.lst|--partitions cannot be used with --fields
--partitions --structures mbr.img never.lst|--partitions cannot be used with --structures
CASES
  )
  local arguments message
  while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086
    run -q $arguments
    expect_status "refused: $arguments" 1
    expect_text "refused: $arguments" "$message"$'\n' stdout
    expect_absent "refused: $arguments" never.lst
  done <<<"$cases"
  local option
  for option in --fields --structures; do
    cat mbr.img | "$tulvo" -q "$option" - never.lst >stdout 2>stderr
    status=$?
    expect_status "$option from a pipe" 1
    expect_text "$option from a pipe" "Can't open -: $option needs a file or a disk"$'\n' stdout
    expect_text "$option from a pipe: standard error" "tulvo: -: $option needs a file or a disk"$'\n' \
      stderr
  done
  # A FIFO named for them is refused at once, never waited on.
  mkfifo fields_fifo
  run -q --structures fields_fifo never.lst
  expect_status "--structures of a FIFO" 1
  expect_text "--structures of a FIFO" \
    "Can't open fields_fifo: --structures needs a file or a disk"$'\n' stdout
  expect_absent "--structures of a FIFO" never.lst
}
