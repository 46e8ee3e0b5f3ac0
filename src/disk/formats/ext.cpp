// ext2, ext3 and ext4, and an ext3/4 external journal: one superblock at byte 1024, told apart
// by its feature flags, with the label and UUID in it, and its backups at the start of the
// block groups the features name.
#include <algorithm>
#include <span>
#include <vector>

#include "disk/formats/ext_fields.h"
#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// s_magic, 0xEF53 little-endian.
constexpr magic EXT_MAGICS[] = {{SUPERBLOCK_AT + EXT_MAGIC.offset, "\x53\xef"}};
/// Backup copies listed at most: a filesystem without sparse_super keeps one in every group.
constexpr std::size_t MAX_BACKUPS = 64;

/// ext2, ext3 and ext4 by their feature flags: ext4's own features, else a journal for ext3;
/// a journal device is none of them.
filesystem ext_kind(std::span<const unsigned char> superblock) {
  const std::uint64_t compat = ext_number(superblock, EXT_FEATURE_COMPAT);
  const std::uint64_t incompat = ext_number(superblock, EXT_FEATURE_INCOMPAT);
  const std::uint64_t ro_compat = ext_number(superblock, EXT_FEATURE_RO_COMPAT);
  if ((incompat & EXT_INCOMPAT_JOURNAL_DEV) != 0) return filesystem::ext_journal;
  // ext3 knows filetype, recovery and meta_bg; sparse_super, large_file and btree_dir:
  // anything more is ext4's.
  if ((incompat & ~0x1FU) != 0 || (ro_compat & ~0x7U) != 0) return filesystem::ext4;
  return (compat & 0x4U) != 0 ? filesystem::ext3 : filesystem::ext2;
}

/// The primary superblock in `head`; empty without the magic.
std::span<const unsigned char> primary_of(const std::vector<unsigned char>& head) {
  if (head.size() < SUPERBLOCK_AT + EXT_SUPERBLOCK_BYTES || !has_magic(head, EXT_MAGICS)) return {};
  return std::span(head).subspan(SUPERBLOCK_AT, EXT_SUPERBLOCK_BYTES);
}

filesystem_found probe_ext(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  const std::span<const unsigned char> superblock = primary_of(head);
  if (superblock.empty() || !ext_failed_checks(superblock).empty()) return {};
  const std::size_t label = SUPERBLOCK_AT + EXT_LABEL.offset;
  return identified(ext_kind(superblock), label_at(head, label, EXT_LABEL.size),
                    uuid_at(head, SUPERBLOCK_AT + EXT_UUID.offset));
}

/// `n` times `factor`, or the largest number where that is more.
std::uint64_t times(std::uint64_t n, std::uint64_t factor) {
  return n > UINT64_MAX / factor ? UINT64_MAX : n * factor;
}

/// The groups after the first that keep a copy, in order, at most MAX_BACKUPS: 1 and the
/// powers of 3, 5 and 7 with sparse_super, the two sparse_super2 names, else every one.
std::vector<std::uint64_t> backup_groups(std::span<const unsigned char> superblock,
                                         std::uint64_t groups) {
  std::vector<std::uint64_t> found;
  if ((ext_number(superblock, EXT_FEATURE_COMPAT) & EXT_COMPAT_SPARSE_SUPER2) != 0) {
    for (const field_spec& spec : {EXT_BACKUP_BG_1, EXT_BACKUP_BG_2}) {
      const std::uint64_t group = ext_number(superblock, spec);
      if (group != 0 && group < groups &&
          std::find(found.begin(), found.end(), group) == found.end())
        found.push_back(group);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  const bool sparse =
      (ext_number(superblock, EXT_FEATURE_RO_COMPAT) & EXT_RO_COMPAT_SPARSE_SUPER) != 0;
  if (!sparse) {
    for (std::uint64_t g = 1; g < groups && found.size() < MAX_BACKUPS; ++g) found.push_back(g);
    return found;
  }
  if (groups > 1) found.push_back(1);
  for (const std::uint64_t base : {3, 5, 7}) {
    for (std::uint64_t g = base; g < groups; g = times(g, base)) found.push_back(g);
  }
  std::sort(found.begin(), found.end());
  if (found.size() > MAX_BACKUPS) found.resize(MAX_BACKUPS);
  return found;
}

/// The copies of the superblock the primary names, at the start of their groups' first
/// blocks, where the disk holds them and they carry the magic.
void add_backups(partition_bytes& disk, std::span<const unsigned char> primary,
                 const filesystem kind, const field_context& context,
                 std::vector<structure_fields>& out) {
  const std::uint64_t log = ext_number(primary, EXT_LOG_BLOCK_SIZE);
  const std::uint64_t per_group = ext_number(primary, EXT_BLOCKS_PER_GROUP);
  const std::uint64_t first = ext_number(primary, EXT_FIRST_DATA_BLOCK);
  const std::uint64_t blocks = ext_block_count(primary);
  if (kind == filesystem::ext_journal || log > EXT_MAX_LOG_BLOCK_SIZE || per_group == 0 ||
      blocks <= first)
    return;
  const std::uint64_t block_size = std::uint64_t{1024} << log;
  const std::uint64_t groups = (blocks - first - 1) / per_group + 1;
  for (const std::uint64_t group : backup_groups(primary, groups)) {
    // Below the block count: groups was counted from it.
    const std::uint64_t block = first + group * per_group;
    if (block > disk.length / block_size) break;
    const std::uint64_t at = block * block_size;
    const std::vector<unsigned char> copy = disk.get(at, EXT_SUPERBLOCK_BYTES);
    if (!has(copy, EXT_MAGIC.offset, EXT_MAGICS[0].bytes)) continue;
    out.push_back(ext_superblock_fields(copy, context.partition_at + at,
                                        std::string(filesystem_name(kind)) +
                                            " superblock (backup in group " +
                                            std::to_string(group) + ")",
                                        context));
  }
}

void ext_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                    const field_context& context, std::vector<structure_fields>& out) {
  const std::span<const unsigned char> superblock = primary_of(head);
  if (superblock.empty()) return;
  const filesystem kind = ext_kind(superblock);
  out.push_back(ext_superblock_fields(superblock, context.partition_at + SUPERBLOCK_AT,
                                      std::string(filesystem_name(kind)) + " superblock", context));
  add_backups(disk, superblock, kind, context, out);
}

}  // namespace

const filesystem_format ext_format{probe_ext, nullptr, ext_structures};
