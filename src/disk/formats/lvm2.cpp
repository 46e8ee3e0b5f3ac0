// LVM2 physical volumes: a label in one of the first four sectors, naming its type, and the
// physical volume's header after it with its UUID (32 characters, written in groups by blkid).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LVM2_MAGICS[] = {
    {0, "LABELONE"}, {512, "LABELONE"}, {1024, "LABELONE"}, {1536, "LABELONE"}};
/// Where the label's type stands after its magic, and where it says its header is.
constexpr std::size_t TYPE_AT = 24;
constexpr std::size_t HEADER_OFFSET_AT = 20;
constexpr std::size_t UUID_SIZE = 32;

/// "abcdef-ghij-...": the 32 characters in groups of 6, 4, 4, 4, 4, 4 and 6.
std::string pv_uuid(const std::vector<unsigned char>& head, std::size_t label) {
  const std::size_t at = label + le32(head.data() + label + HEADER_OFFSET_AT);
  if (at > head.size() || head.size() - at < UUID_SIZE) return "";
  std::string text;
  for (std::size_t i = 0; i < UUID_SIZE; ++i) {
    if (i == 6 || i == 10 || i == 14 || i == 18 || i == 22 || i == 26) text += '-';
    text += static_cast<char>(head[at + i]);
  }
  return text;
}

filesystem_found probe_lvm2(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  const auto* label =
      std::find_if(std::begin(LVM2_MAGICS), std::end(LVM2_MAGICS), [&head](const magic& m) {
        return has(head, m.offset, m.bytes) && has(head, m.offset + TYPE_AT, "LVM2 001");
      });
  if (label == std::end(LVM2_MAGICS)) return {};
  return identified(filesystem::lvm2, "", pv_uuid(head, label->offset));
}

}  // namespace

const filesystem_format lvm2_format{probe_lvm2};
