// squashfs (version 4): its superblock at the start; no label, no UUID.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic SQUASHFS_MAGICS[] = {{0, "hsqs"}};
constexpr std::size_t MAJOR_AT = 28;

filesystem_found probe_squashfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  // Earlier versions are laid out otherwise: a signature with another version names nothing.
  if (!has_magic(head, SQUASHFS_MAGICS) || head.size() < MAJOR_AT + 2 ||
      le16(head.data() + MAJOR_AT) != 4) {
    return {};
  }
  return identified(filesystem::squashfs);
}

}  // namespace

const filesystem_format squashfs_format{probe_squashfs};
