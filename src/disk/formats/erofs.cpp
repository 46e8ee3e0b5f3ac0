// EROFS: its superblock at byte 1024, with the UUID and the volume name in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// EROFS_SUPER_MAGIC_V1, 0xE0F5E1E2 little-endian.
constexpr magic EROFS_MAGICS[] = {{SUPERBLOCK_AT, "\xe2\xe1\xf5\xe0"}};
constexpr std::size_t BLOCK_BITS_AT = SUPERBLOCK_AT + 12;
constexpr std::size_t UUID_AT = SUPERBLOCK_AT + 48;
constexpr std::size_t LABEL_AT = SUPERBLOCK_AT + 64;

filesystem_found probe_erofs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, EROFS_MAGICS) || head.size() < LABEL_AT + 16) return {};
  // Blocks of 512 bytes to 64 KiB; any other size is no EROFS.
  if (head[BLOCK_BITS_AT] < 9 || head[BLOCK_BITS_AT] > 16) return {};
  return identified(filesystem::erofs, label_at(head, LABEL_AT, 16), uuid_at(head, UUID_AT));
}

}  // namespace

const filesystem_format erofs_format{probe_erofs};
