#include "disk/filesystem_signature.h"

#include <algorithm>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

/// The formats in the order they are tried: RAID members, then the boot sectors at sector 0
/// (from the first 512 bytes on), then the signatures at the start, then those further in.
constexpr const filesystem_format* FORMATS[] = {
    // A RAID member's superblock, which may sit at the end behind a filesystem's, first.
    &md_format,
    // BitLocker To Go's boot sector looks like a FAT one.
    &bitlocker_format,
    &ntfs_format,
    &exfat_format,
    &fat_format,
    &luks_format,
    &xfs_format,
    &lvm2_format,
    &ext_format,
    &btrfs_format,
    &f2fs_format,
    &squashfs_format,
    &hfsplus_format,
    &apfs_format,
    &erofs_format,
    &refs_format,
    &bcachefs_format,
    // A UDF bridge disc holds an ISO 9660 descriptor too: blkid calls it UDF.
    &udf_format,
    &iso9660_format,
    &swap_format,
    // A pool member's uberblocks lie 128 KiB in and near the end: looked for last.
    &zfs_format,
};

/// The partition's first HEAD_BYTES; where they cannot be read whole, its first sector alone, so
/// that a boot sector that reads is judged by its own bytes. Empty (the read failed) where
/// not even that reads. `cut` tells that the first sector alone was read.
std::vector<unsigned char> read_head(partition_bytes& disk, std::uint64_t length, bool& cut) {
  std::vector<unsigned char> head =
      disk.get(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, HEAD_BYTES)));
  cut = disk.failed;
  if (!disk.failed) return head;
  disk.failed = false;
  head = disk.get(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, BOOT_SECTOR_BYTES)));
  return head;
}

}  // namespace

filesystem_found identify_filesystem(const read_bytes& read, std::uint64_t length) {
  partition_bytes disk{read, length};
  // A format found after a read failed is not trusted: what could not be read might have
  // been another's signature.
  const auto found = [&disk](filesystem_found result) {
    result.read_failed = disk.failed;
    if (disk.failed) result.kind = filesystem::none;
    return result;
  };
  bool cut = false;
  const std::vector<unsigned char> head = read_head(disk, length, cut);
  if (disk.failed) return found({});
  for (const filesystem_format* format : FORMATS) {
    filesystem_found result = format->probe(disk, head);
    if (result.kind != filesystem::none) return found(std::move(result));
  }
  // Nothing in the first sector: what could not be read after it might have been a signature.
  disk.failed = disk.failed || cut;
  return found({});
}

void filesystem_structures(const read_bytes& read, std::uint64_t length,
                           const field_context& context, std::vector<structure_fields>& out) {
  partition_bytes disk{read, length};
  bool cut = false;
  const std::vector<unsigned char> head = read_head(disk, length, cut);
  if (head.empty()) return;
  for (const filesystem_format* format : FORMATS) {
    if (format->structures != nullptr) format->structures(disk, head, context, out);
  }
}

std::string_view filesystem_name(filesystem kind) {
  switch (kind) {
    case filesystem::none:
      return "";
    case filesystem::fat12:
      return "FAT12";
    case filesystem::fat16:
      return "FAT16";
    case filesystem::fat32:
      return "FAT32";
    case filesystem::exfat:
      return "exFAT";
    case filesystem::ntfs:
      return "NTFS";
    case filesystem::ext2:
      return "ext2";
    case filesystem::ext3:
      return "ext3";
    case filesystem::ext4:
      return "ext4";
    case filesystem::ext_journal:
      return "ext journal";
    case filesystem::xfs:
      return "XFS";
    case filesystem::btrfs:
      return "Btrfs";
    case filesystem::iso9660:
      return "ISO 9660";
    case filesystem::swap:
      return "swap";
    case filesystem::luks:
      return "LUKS";
    case filesystem::lvm2:
      return "LVM2 PV";
    case filesystem::f2fs:
      return "F2FS";
    case filesystem::squashfs:
      return "squashfs";
    case filesystem::swsuspend:
      return "swsuspend";
    case filesystem::udf:
      return "UDF";
    case filesystem::md:
      return "Linux RAID member";
    case filesystem::hfsplus:
      return "HFS+";
    case filesystem::apfs:
      return "APFS";
    case filesystem::erofs:
      return "EROFS";
    case filesystem::refs:
      return "ReFS";
    case filesystem::bitlocker:
      return "BitLocker";
    case filesystem::zfs:
      return "zfs_member";
    case filesystem::bcachefs:
      return "bcachefs";
  }
  return "";
}

filesystem boot_sector_kind(const unsigned char* sector) {
  const std::vector<unsigned char> head(sector, sector + 512);
  for (const filesystem_format* format : FORMATS) {
    if (format->boot_sector == nullptr) continue;
    if (const filesystem kind = format->boot_sector(head); kind != filesystem::none) return kind;
  }
  return filesystem::none;
}

bool holds_boot_sector(filesystem kind) {
  return kind == filesystem::fat12 || kind == filesystem::fat16 || kind == filesystem::fat32 ||
         kind == filesystem::exfat || kind == filesystem::ntfs;
}
