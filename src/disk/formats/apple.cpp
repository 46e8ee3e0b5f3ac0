// Apple's filesystems: HFS+ and HFSX, their volume header at byte 1024 (no label is read: it
// lives in the catalog file); an APFS container, its superblock at the start with its UUID.
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/formats/format_probe.h"

namespace {

constexpr magic HFSPLUS_MAGICS[] = {{1024, "H+\x00\x04"}, {1024, "HX\x00\x05"}};
constexpr std::size_t HFS_BLOCK_SIZE_AT = 1024 + 40;
constexpr magic APFS_MAGICS[] = {{32, "NXSB"}};
constexpr std::uint16_t APFS_CONTAINER = 1;
constexpr std::uint32_t APFS_BLOCK_SIZE = 4096;
constexpr std::size_t APFS_UUID_AT = 72;

filesystem_found probe_hfsplus(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, HFSPLUS_MAGICS) || head.size() < HFS_BLOCK_SIZE_AT + 4) return {};
  const std::uint32_t block = be32(head.data() + HFS_BLOCK_SIZE_AT);
  if (block < 512 || (block & (block - 1)) != 0) return {};
  return identified(filesystem::hfsplus);
}

filesystem_found probe_apfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, APFS_MAGICS) || head.size() < APFS_UUID_AT + 16) return {};
  const unsigned char* b = head.data();
  if (le16(b + 24) != APFS_CONTAINER || le16(b + 28) != 0 || le16(b + 30) != 0 ||
      le32(b + 36) != APFS_BLOCK_SIZE) {
    return {};
  }
  return identified(filesystem::apfs, "", uuid_at(head, APFS_UUID_AT));
}

}  // namespace

const filesystem_format hfsplus_format{probe_hfsplus};
const filesystem_format apfs_format{probe_apfs};
