// LVM2 physical volumes: a label in one of the first four sectors, naming its type.
#include <algorithm>
#include <iterator>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LVM2_MAGICS[] = {
    {0, "LABELONE"}, {512, "LABELONE"}, {1024, "LABELONE"}, {1536, "LABELONE"}};
/// Where the label's type stands after its magic.
constexpr std::size_t TYPE_AT = 24;

filesystem_found probe_lvm2(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  const bool labelled =
      std::any_of(std::begin(LVM2_MAGICS), std::end(LVM2_MAGICS), [&head](const magic& label) {
        return has(head, label.offset, label.bytes) &&
               has(head, label.offset + TYPE_AT, "LVM2 001");
      });
  return labelled ? identified(filesystem::lvm2) : filesystem_found{};
}

}  // namespace

const filesystem_format lvm2_format{probe_lvm2};
