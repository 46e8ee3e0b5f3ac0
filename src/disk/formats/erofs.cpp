// EROFS: its superblock at byte 1024, with the UUID and the volume name in it, and where the
// feature says so, its CRC-32C.
#include <vector>

#include "disk/crc32.h"
#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// EROFS_SUPER_MAGIC_V1, 0xE0F5E1E2 little-endian.
constexpr magic EROFS_MAGICS[] = {{SUPERBLOCK_AT, "\xe2\xe1\xf5\xe0"}};
constexpr std::size_t CHECKSUM_AT = 4;  // from the superblock's start, as the fields below
constexpr std::size_t FEATURE_COMPAT_AT = SUPERBLOCK_AT + 8;
constexpr std::uint32_t SUPERBLOCK_CHECKSUM = 0x1;
constexpr std::size_t BLOCK_BITS_AT = SUPERBLOCK_AT + 12;
constexpr std::size_t UUID_AT = SUPERBLOCK_AT + 48;
constexpr std::size_t LABEL_AT = SUPERBLOCK_AT + 64;

/// True unless the superblock carries a checksum that its bytes do not give: the CRC-32C,
/// its field taken as zero, of the rest of the first block from byte 1024 (of the whole block
/// where blocks are no larger than that), kept without its final inversion.
bool checksum_holds(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if ((le32(head.data() + FEATURE_COMPAT_AT) & SUPERBLOCK_CHECKSUM) == 0) return true;
  const std::size_t block = std::size_t{1} << head[BLOCK_BITS_AT];
  const std::size_t size = block > SUPERBLOCK_AT ? block - SUPERBLOCK_AT : block;
  std::vector<unsigned char> bytes = disk.get(SUPERBLOCK_AT, size);
  if (bytes.size() < CHECKSUM_AT + 4) return false;
  const std::uint32_t kept = le32(bytes.data() + CHECKSUM_AT);
  std::fill_n(bytes.begin() + CHECKSUM_AT, 4, 0);
  return ~crc32c(bytes.data(), bytes.size()) == kept;
}

filesystem_found probe_erofs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (!has_magic(head, EROFS_MAGICS) || head.size() < LABEL_AT + 16) return {};
  // Blocks of 512 bytes to 64 KiB; any other size is no EROFS.
  if (head[BLOCK_BITS_AT] < 9 || head[BLOCK_BITS_AT] > 16) return {};
  if (!checksum_holds(disk, head)) return {};
  return identified(filesystem::erofs, label_at(head, LABEL_AT, 16), uuid_at(head, UUID_AT));
}

}  // namespace

const filesystem_format erofs_format{probe_erofs};
