// Btrfs: its superblock at 64 KiB, with the filesystem's UUID and the label in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::uint64_t SUPERBLOCK_AT = 65536;
constexpr magic BTRFS_MAGICS[] = {{SUPERBLOCK_AT + 64, "_BHRfS_M"}};
constexpr std::size_t FSID_AT = 0x20;
constexpr std::size_t LABEL_AT = 0x12B;
constexpr std::size_t LABEL_SIZE = 256;

filesystem_found probe_btrfs(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  // The superblock up to the label's end, in one read.
  const std::vector<unsigned char> superblock = disk.get(SUPERBLOCK_AT, LABEL_AT + LABEL_SIZE);
  const magic& signature = BTRFS_MAGICS[0];
  if (!has(superblock, signature.offset - SUPERBLOCK_AT, signature.bytes)) return {};
  return identified(filesystem::btrfs, label_at(superblock, LABEL_AT, LABEL_SIZE),
                    uuid_at(superblock, FSID_AT));
}

}  // namespace

const filesystem_format btrfs_format{probe_btrfs};
