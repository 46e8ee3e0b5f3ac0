// XFS: its superblock at the start, with the label and UUID in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic XFS_MAGICS[] = {{0, "XFSB"}};
constexpr std::size_t UUID_AT = 32;
constexpr std::size_t LABEL_AT = 108;

filesystem_found probe_xfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, XFS_MAGICS)) return {};
  return identified(filesystem::xfs, label_at(head, LABEL_AT, 12), uuid_at(head, UUID_AT));
}

}  // namespace

const filesystem_format xfs_format{probe_xfs};
