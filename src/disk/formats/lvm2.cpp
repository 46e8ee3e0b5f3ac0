// LVM2 physical volumes: a label in one of the first four sectors, naming its type.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LVM2_MAGICS[] = {
    {0, "LABELONE"}, {512, "LABELONE"}, {1024, "LABELONE"}, {1536, "LABELONE"}};
/// Where the label's type stands after its magic.
constexpr std::size_t TYPE_AT = 24;

filesystem_found probe_lvm2(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  for (const magic& label : LVM2_MAGICS) {
    if (has(head, label.offset, label.bytes) && has(head, label.offset + TYPE_AT, "LVM2 001")) {
      return identified(filesystem::lvm2);
    }
  }
  return {};
}

}  // namespace

const filesystem_format lvm2_format{LVM2_MAGICS, probe_lvm2};
