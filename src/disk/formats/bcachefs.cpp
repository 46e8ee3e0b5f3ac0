// bcachefs: its superblock at 4 KiB (sector 8), marked by bcache's magic or bcachefs' own, with
// the filesystem's user-visible UUID and its label. Not named unless the superblock says it is
// at sector 8 and this device is one of the filesystem's.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::uint64_t SUPERBLOCK_AT = 4096;
constexpr std::size_t SUPERBLOCK_BYTES = 752;  // up to its variable-length fields
constexpr std::size_t MAGIC_AT = 24;
/// The magic of bcache (c68573f6-4e1a-45ca-8265-f57f48ba6d81), which early bcachefs kept, and
/// bcachefs' own (c68573f6-66ce-90a9-d96a-60cf803df7ef).
constexpr magic BCACHEFS_MAGICS[] = {
    {MAGIC_AT, "\xc6\x85\x73\xf6\x4e\x1a\x45\xca\x82\x65\xf5\x7f\x48\xba\x6d\x81"},
    {MAGIC_AT, "\xc6\x85\x73\xf6\x66\xce\x90\xa9\xd9\x6a\x60\xcf\x80\x3d\xf7\xef"},
};
constexpr std::size_t USER_UUID_AT = 56;
constexpr std::size_t LABEL_AT = 72;
constexpr std::size_t LABEL_BYTES = 32;
/// Where the superblock says it is, in sectors of 512 bytes.
constexpr std::size_t OFFSET_AT = 104;
constexpr std::uint64_t OWN_SECTOR = SUPERBLOCK_AT / 512;
constexpr std::size_t DEVICE_INDEX_AT = 122;
constexpr std::size_t DEVICES_AT = 123;

filesystem_found probe_bcachefs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < HEAD_BYTES) return {};
  const std::vector<unsigned char> sb = disk.get(SUPERBLOCK_AT, SUPERBLOCK_BYTES);
  // bcache's own superblock, with the same magic, keeps its offset elsewhere.
  if (!has_magic(sb, BCACHEFS_MAGICS) || le64(sb.data() + OFFSET_AT) != OWN_SECTOR ||
      sb[DEVICES_AT] == 0 || sb[DEVICE_INDEX_AT] >= sb[DEVICES_AT]) {
    return {};
  }
  return identified(filesystem::bcachefs, label_at(sb, LABEL_AT, LABEL_BYTES),
                    uuid_at(sb, USER_UUID_AT));
}

}  // namespace

const filesystem_format bcachefs_format{probe_bcachefs};
