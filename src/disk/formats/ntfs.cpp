// NTFS: its boot sector at sector 0, named by its OEM ID.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic NTFS_MAGICS[] = {{3, "NTFS    "}};

filesystem ntfs_boot_sector(const std::vector<unsigned char>& head) {
  return has_magic(head, NTFS_MAGICS) ? filesystem::ntfs : filesystem::none;
}

filesystem_found probe_ntfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (head.size() < 512) return {};
  return identified(ntfs_boot_sector(head));
}

}  // namespace

const filesystem_format ntfs_format{probe_ntfs, ntfs_boot_sector};
