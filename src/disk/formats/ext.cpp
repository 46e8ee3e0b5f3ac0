// ext2, ext3 and ext4, and an ext3/4 external journal: one superblock at byte 1024, told apart
// by its feature flags, with the label and UUID in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// s_magic, 0xEF53 little-endian.
constexpr magic EXT_MAGICS[] = {{SUPERBLOCK_AT + 56, "\x53\xef"}};
constexpr std::uint32_t INCOMPAT_JOURNAL_DEV = 0x8;
constexpr std::size_t UUID_AT = SUPERBLOCK_AT + 104;
constexpr std::size_t LABEL_AT = SUPERBLOCK_AT + 120;

/// ext2, ext3 and ext4 by their feature flags: ext4's own features, else a journal for ext3;
/// a journal device is none of them.
filesystem ext_kind(const unsigned char* superblock) {
  const std::uint32_t compat = le32(superblock + 92);
  const std::uint32_t incompat = le32(superblock + 96);
  const std::uint32_t ro_compat = le32(superblock + 100);
  if ((incompat & INCOMPAT_JOURNAL_DEV) != 0) return filesystem::ext_journal;
  // ext3 knows filetype, recovery and meta_bg; sparse_super, large_file and btree_dir:
  // anything more is ext4's.
  if ((incompat & ~0x1FU) != 0 || (ro_compat & ~0x7U) != 0) return filesystem::ext4;
  return (compat & 0x4U) != 0 ? filesystem::ext3 : filesystem::ext2;
}

filesystem_found probe_ext(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (head.size() < 2048 || !has_magic(head, EXT_MAGICS)) return {};
  return identified(ext_kind(head.data() + SUPERBLOCK_AT), label_at(head, LABEL_AT, 16),
                    uuid_at(head, UUID_AT));
}

}  // namespace

const filesystem_format ext_format{probe_ext};
