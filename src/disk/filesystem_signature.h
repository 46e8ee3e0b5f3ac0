// What starts a partition (or a whole disk): the filesystem or volume whose signature is there,
// with its label and identifier where the format has them. Pure: the bytes come through a
// read_bytes callback, a few small reads inside the length given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/formats/structure_fields.h"

enum class filesystem {
  none,
  fat12,
  fat16,
  fat32,
  exfat,
  ntfs,
  ext2,
  ext3,
  ext4,
  ext_journal,
  xfs,
  btrfs,
  iso9660,
  swap,
  luks,
  lvm2,
  f2fs,
  squashfs,
  swsuspend,
  udf,
  md,
  hfsplus,
  apfs,
  erofs,
  refs,
  bitlocker,
  zfs,
  bcachefs,
};

struct filesystem_found {
  filesystem kind = filesystem::none;
  std::string label;  ///< as stored, trailing spaces dropped; empty: none
  std::string uuid;   ///< as blkid spells it for the format; empty: none
  bool read_failed = false;
};

/// The filesystem at the start of `length` bytes that `read` gives from offset 0.
filesystem_found identify_filesystem(const read_bytes& read, std::uint64_t length);

/// Its name in the table: "FAT32", "ext4", "ISO 9660", ...; empty for none.
std::string_view filesystem_name(filesystem kind);

/// The FAT, exFAT or NTFS filesystem whose boot sector the 512 bytes at `sector` are; none
/// otherwise. Labels are not read.
filesystem boot_sector_kind(const unsigned char* sector);

/// True for the filesystems whose boot sector is sector 0 (FAT, exFAT, NTFS): there, a boot
/// signature is theirs, not an MBR's.
bool holds_boot_sector(filesystem kind);

/// Every format's structures with their fields in the `length` bytes that `read` gives from
/// offset 0 (a partition, or a whole disk), wherever a format's signature is there, sound or
/// not; `context` says where those bytes start in the input. Appended to `out`.
void filesystem_structures(const read_bytes& read, std::uint64_t length,
                           const field_context& context, std::vector<structure_fields>& out);
