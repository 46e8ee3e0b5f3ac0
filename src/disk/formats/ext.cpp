// ext2, ext3 and ext4: one superblock at byte 1024, told apart by its feature flags.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// s_magic, 0xEF53 little-endian.
constexpr magic EXT_MAGICS[] = {{SUPERBLOCK_AT + 56, "\x53\xef"}};

/// ext2, ext3 and ext4 by their feature flags: ext4's own features, else a journal for ext3.
filesystem ext_kind(const unsigned char* superblock) {
  const std::uint32_t compat = le32(superblock + 92);
  const std::uint32_t incompat = le32(superblock + 96);
  const std::uint32_t ro_compat = le32(superblock + 100);
  // ext3 knows filetype, recovery, a journal device and meta_bg; sparse_super, large_file and
  // btree_dir: anything more is ext4's.
  if ((incompat & ~0x1FU) != 0 || (ro_compat & ~0x7U) != 0) return filesystem::ext4;
  return (compat & 0x4U) != 0 ? filesystem::ext3 : filesystem::ext2;
}

filesystem_found probe_ext(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (head.size() < 2048 || !has_magic(head, EXT_MAGICS)) return {};
  return identified(ext_kind(head.data() + SUPERBLOCK_AT), label_at(head, SUPERBLOCK_AT + 120, 16));
}

}  // namespace

const filesystem_format ext_format{probe_ext};
