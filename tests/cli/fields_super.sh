# Sourced by tests/cli_test.sh.

# super_oracle CASE INPUT FS_IMAGE OFFSET [OPTION...]: --structures OPTION... INPUT succeeds,
# and every ext, XFS and Btrfs superblock copy in it agrees with the filesystem's own tools,
# field by field (FS_IMAGE is the filesystem, at byte OFFSET of INPUT).
super_oracle() {
  local name=$1 input=$2 fs_image=$3 offset=$4
  shift 4
  run --structures "$@" "$input" super.lst
  expect_status "$name" 0
  expect_text "$name: console" "$banner" stdout
  if python3 "$support_dir/fields_oracle_super.py" super.lst "$input" "$fs_image" "$offset" \
    >oracle_output 2>&1; then pass; else fail "$name: $(head -n 20 oracle_output)"; fi
}

# super_mkfs SIZE_MIB FILE TOOL ARG...: FILE, sparse, of SIZE_MIB, formatted by TOOL ARG...
super_mkfs() {
  local size=$1 file=$2
  shift 2
  rm -f "$file" && truncate -s "${size}M" "$file"
  "$@" "$file" >tool_output 2>&1 </dev/null || {
    fail "fields_super: $1 failed: $(tail -n 3 tool_output)"
    return 1
  }
}

# super_lines FILE PATTERN: the field and check lines of the listing FILE that hold PATTERN,
# without their line ends.
super_lines() {
  tr -d '\r' <"$1" | grep -a -E "$2"
}

# The superblocks of ext2/3/4, XFS and Btrfs, field by field, against dumpe2fs, xfs_db and
# btrfs inspect-internal dump-super, with their backup copies, secondaries and mirrors.
group_fields_super() {
  local missing
  missing=$(missing_tool mkfs.ext4 dumpe2fs tune2fs)
  if [ -n "$missing" ]; then skip "fields_super: ext ($missing is not installed)"; else
    fields_super_ext_cases
  fi
  missing=$(missing_tool mkfs.xfs xfs_db xfs_admin)
  if [ -n "$missing" ]; then skip "fields_super: XFS ($missing is not installed)"; else
    fields_super_xfs_cases
  fi
  missing=$(missing_tool mkfs.btrfs btrfs)
  if [ -n "$missing" ]; then skip "fields_super: Btrfs ($missing is not installed)"; else
    fields_super_btrfs_cases
  fi
  fields_super_restored
}

# The --structures listings of these filesystems put back the sectors they show: each into a
# copy whose listed sectors were zeroed first; and a whole small ext2 listed with --fields,
# plain, coloured and at 4096 bytes.
fields_super_restored() {
  local image sector
  for image in ext2 ext3 ext4 xfs btrfs; do
    [ -e "$image.img" ] || continue
    run -q --structures "$image.img" restored.lst
    cp "$image.img" zeroed.img
    tr -d '\r' <restored.lst | sed -n 's/^ File: .*Sector: *\([0-9]*\) .*/\1/p' | sort -u |
      while read -r sector; do
        dd if=/dev/zero of=zeroed.img bs=512 seek=$((sector - 1)) count=1 conv=notrunc \
          status=none
      done
    run -q --restore restored.lst zeroed.img
    expect_status "restore --structures $image.img" 0
    expect_file "restore --structures $image.img" "$image.img" zeroed.img
  done
  rm -f zeroed.img
  super_mkfs 2 small.img mkfs.ext2 -q -F -b 1024 -L small || return
  local options
  for options in --fields "--fields --color=always" "--fields --sector-size=4096"; do
    # shellcheck disable=SC2086
    run -q $options small.img small.lst
    rm -f small-restored.img
    run -q --restore small.lst small-restored.img
    expect_status "restore $options small.img" 0
    expect_file "restore $options small.img" small.img small-restored.img
  done
}

fields_super_ext_cases() {
  # 1 KiB blocks, 8 groups: copies in groups 1, 3, 5 and 7.
  super_mkfs 64 ext2.img mkfs.ext2 -q -F -b 1024 -L 'two "quoted"' &&
    super_oracle "ext2, 1 KiB blocks" ext2.img ext2.img 0
  # Revision 0: no features, none of the dynamic revision's fields set.
  super_mkfs 8 ext2-r0.img mkfs.ext2 -q -F -r 0 &&
    super_oracle "ext2, revision 0" ext2-r0.img ext2-r0.img 0
  # The superblock's second sector alone: its fields from byte 0x200 on, counted from there.
  if [ -e ext2.img ]; then
    run --fields --sectors 4 ext2.img second.lst
    super_lines second.lst '^ Fields of|^ = ' | sed -n '1,3p;$p' >second.lines
    expect_text "ext2: the superblock's second sector" " Fields of the ext2 superblock
 = 000-03f  mount options: \"\"
 = 040-043  user quota inode: 0
 = 1fc-1ff  checksum: 0x00000000 (not checked: no metadata_csum)
" second.lines
  fi
  # 4 KiB blocks, 2 groups: a copy at the start of group 1's first block.
  super_mkfs 160 ext3.img mkfs.ext3 -q -F -b 4096 -L three &&
    super_oracle "ext3, 4 KiB blocks" ext3.img ext3.img 0
  # metadata_csum and 64bit, with a mount point of its own.
  super_mkfs 160 ext4.img mkfs.ext4 -q -F -b 4096 -O metadata_csum,64bit -M /mnt/data \
    -L 'csum four' && {
    super_oracle "ext4 with metadata_csum" ext4.img ext4.img 0
    super_oracle "ext4 with metadata_csum, 4096-byte sectors" ext4.img ext4.img 0 \
      --sector-size 4096
    fields_super_ext_damage
  }
  # bigalloc's clusters of 16 blocks, 4 groups; sparse_super2 keeps copies in groups 1 and 3.
  super_mkfs 512 bigalloc.img mkfs.ext4 -q -F -b 1024 -O bigalloc,sparse_super2 -C 16384 &&
    super_oracle "ext4 with bigalloc and sparse_super2" bigalloc.img bigalloc.img 0
  # An external journal: a superblock of its own, no groups.
  super_mkfs 16 journal.img mkfs.ext4 -q -F -O journal_dev -b 4096 -L jdev &&
    super_oracle "ext journal device" journal.img journal.img 0
  # Neither metadata_csum nor 64bit, 1 KiB blocks, in an MBR partition.
  super_mkfs 32 ext4-plain.img mkfs.ext4 -q -F -b 1024 -O ^metadata_csum,^64bit -L plain &&
    fields_super_in_partition
}

# A label changed behind the checksum's back: the copy fails its check, and the sum it computes
# is the one tune2fs writes when it changes the label (and the write time) itself.
fields_super_ext_damage() {
  cp ext4.img relabelled.img
  tune2fs -L 'csum fivE' relabelled.img >tool_output 2>&1 || {
    fail "fields_super: tune2fs failed: $(cat tool_output)"
    return
  }
  local stale right
  stale=$(dumpe2fs -h ext4.img 2>/dev/null | sed -n 's/^Checksum: *//p')
  right=$(dumpe2fs -h relabelled.img 2>/dev/null | sed -n 's/^Checksum: *//p')
  # tune2fs's superblock but for its last four bytes, the checksum.
  cp ext4.img damaged.img
  dd if=relabelled.img of=damaged.img bs=1 skip=1024 seek=1024 count=1020 conv=notrunc \
    status=none
  run --structures --sectors 3-4 damaged.img damaged.lst
  expect_status "ext4: a stale checksum" 0
  super_lines damaged.lst '^ ! |checksum:|volume name:' >damaged.lines
  expect_text "ext4: a stale checksum" " ! superblock checksum does not match
 = 078-087  volume name: \"csum fivE\"
 = 1fc-1ff  checksum: $stale (does not match: computed $right)
" damaged.lines
  if [ -n "$stale" ] && [ "$stale" != "$right" ]; then pass; else
    fail "ext4: a stale checksum: dumpe2fs gave '$stale' and '$right'"
  fi
}

# The same superblock as a partition's: its place counted from the disk's start.
fields_super_in_partition() {
  rm -f ext-disk.img && truncate -s 40M ext-disk.img
  if ! command -v sfdisk >/dev/null; then
    skip "fields_super: ext in a partition (sfdisk is not installed)"
    return
  fi
  echo 'start=2048, size=65536, type=83' | sfdisk -q ext-disk.img >/dev/null 2>&1 || {
    fail "fields_super: sfdisk failed"
    return
  }
  dd if=ext4-plain.img of=ext-disk.img bs=512 seek=2048 conv=notrunc,sparse status=none
  super_oracle "ext4 without metadata_csum, in a partition" ext-disk.img ext4-plain.img \
    $((2048 * 512))
  super_lines super.lst '^ Fields of the ext|checksum:' >partition.lines
  expect_text "ext4 in a partition: its copies and the checksum it does not keep" \
    " Fields of the ext4 superblock
 Fields of the ext4 superblock
 = 1fc-1ff  checksum: 0x00000000 (not checked: no metadata_csum)
 Fields of the ext4 superblock (backup in group 1)
 Fields of the ext4 superblock (backup in group 1)
 = 1fc-1ff  checksum: 0x00000000 (not checked: no metadata_csum)
 Fields of the ext4 superblock (backup in group 3)
 Fields of the ext4 superblock (backup in group 3)
 = 1fc-1ff  checksum: 0x00000000 (not checked: no metadata_csum)
" partition.lines
}

fields_super_xfs_cases() {
  # mkfs.xfs wants 300 MiB at least.
  super_mkfs 300 xfs.img mkfs.xfs -q -f -L 'x "fs"' &&
    super_oracle "XFS" xfs.img xfs.img 0
  # Version 4: no CRC to check. A mkfs.xfs that makes no such filesystem any more says so.
  rm -f xfs-v4.img && truncate -s 300M xfs-v4.img
  if mkfs.xfs -q -f -m crc=0 -i sparse=0 xfs-v4.img >tool_output 2>&1 </dev/null; then
    super_oracle "XFS version 4" xfs-v4.img xfs-v4.img 0
  else
    skip "fields_super: XFS version 4 (mkfs.xfs: $(tail -n 1 tool_output))"
  fi
  # 4 KiB sectors: the CRC covers all of them.
  super_mkfs 300 xfs4k.img mkfs.xfs -q -f -s size=4096 -L sect4k && {
    super_oracle "XFS with 4 KiB sectors" xfs4k.img xfs4k.img 0 --sector-size 4096
    fields_super_xfs_damage
  }
}

# xfs_crc IMAGE: the primary superblock's CRC as xfs_db shows it (its bytes in stored order).
xfs_crc() {
  local shown
  shown=$(xfs_db -r -c 'sb 0' -c 'p crc' "$1" | sed -n 's/^crc = \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$shown" ] || return
  printf '0x%08x\n' "$((shown))"
}

# A name changed behind the CRC's back: the sum the copy computes is the one xfs_admin writes
# when it changes the name (and the quota inodes) itself.
fields_super_xfs_damage() {
  cp xfs4k.img renamed.img
  xfs_admin -L sect4K renamed.img >tool_output 2>&1 || {
    fail "fields_super: xfs_admin failed: $(cat tool_output)"
    return
  }
  local stale right
  stale=$(xfs_crc xfs4k.img)
  right=$(xfs_crc renamed.img)
  # xfs_admin's 4096-byte sector but for the CRC at bytes 224-227.
  cp xfs4k.img damaged.img
  dd if=renamed.img of=damaged.img bs=1 count=224 conv=notrunc status=none
  dd if=renamed.img of=damaged.img bs=1 skip=228 seek=228 count=$((4096 - 228)) conv=notrunc \
    status=none
  run --structures --sector-size 4096 --sectors 1 damaged.img damaged.lst
  expect_status "XFS: a stale CRC" 0
  super_lines damaged.lst '^ ! |CRC:|  name:' >damaged.lines
  expect_text "XFS: a stale CRC" " ! superblock CRC does not match
 = 06c-077  name: \"sect4K\"
 = 0e0-0e3  CRC: $stale (does not match: computed $right)
" damaged.lines
  if [ -n "$stale" ] && [ "$stale" != "$right" ]; then pass; else
    fail "XFS: a stale CRC: xfs_db gave '$stale' and '$right'"
  fi
}

fields_super_btrfs_cases() {
  # 130 MiB: the primary and the mirror at 64 MiB.
  super_mkfs 130 btrfs.img mkfs.btrfs -q -f -L 'b\tr' && {
    super_oracle "Btrfs" btrfs.img btrfs.img 0
    fields_super_btrfs_damage
  }
  # Past 256 GiB, sparse: the second mirror too.
  if truncate -s 257G btrfs-big.img 2>/dev/null; then
    super_mkfs 263168 btrfs-big.img mkfs.btrfs -q -f &&
      super_oracle "Btrfs with both mirrors" btrfs-big.img btrfs-big.img 0
    rm -f btrfs-big.img
  else
    skip "fields_super: Btrfs past 256 GiB (this filesystem holds no 257 GiB sparse file)"
  fi
}

# The mirror's label changed behind its checksum's back: dump-super says it no longer matches,
# and so does its copy's check; the primary is still sound.
fields_super_btrfs_damage() {
  cp btrfs.img damaged.img
  printf 'X' | dd of=damaged.img bs=1 seek=$(((64 << 20) + 0x12B)) conv=notrunc status=none
  btrfs inspect-internal dump-super -s 1 damaged.img 2>/dev/null | grep -c "DON'T MATCH" \
    >dump_super_verdict
  expect_text "Btrfs: a damaged mirror, as dump-super sees it" "1
" dump_super_verdict
  run --structures damaged.img damaged.lst
  expect_status "Btrfs: a damaged mirror" 0
  super_lines damaged.lst '^ ! |^ Fields of the Btrfs superblock \(|label:' >damaged.lines
  expect_text "Btrfs: a damaged mirror" " = 12b-22a  label: \"b\\\\tr\"
 Fields of the Btrfs superblock (mirror at 64 MiB)
 ! superblock checksum does not match
 = 12b-22a  label: \"X\\\\tr\"
 Fields of the Btrfs superblock (mirror at 64 MiB)
" damaged.lines
}
