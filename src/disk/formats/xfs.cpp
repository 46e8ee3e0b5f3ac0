// XFS: its superblock at the start, with the label in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic XFS_MAGICS[] = {{0, "XFSB"}};

filesystem_found probe_xfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, XFS_MAGICS)) return {};
  return identified(filesystem::xfs, label_at(head, 108, 12));
}

}  // namespace

const filesystem_format xfs_format{probe_xfs};
