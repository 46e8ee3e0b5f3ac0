// LUKS: an encrypted volume's header at its start, with its UUID (as text) and, in version 2,
// its label.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LUKS_MAGICS[] = {{0, "LUKS\xba\xbe"}};
constexpr std::size_t VERSION_AT = 6;
constexpr std::size_t LABEL_AT = 24;  // version 2
constexpr std::size_t LABEL_SIZE = 48;
constexpr std::size_t UUID_AT = 168;
constexpr std::size_t UUID_SIZE = 40;

filesystem_found probe_luks(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, LUKS_MAGICS) || head.size() < UUID_AT + UUID_SIZE) return {};
  const unsigned version = head[VERSION_AT] * 256U + head[VERSION_AT + 1];
  std::string label = version == 2 ? label_at(head, LABEL_AT, LABEL_SIZE) : "";
  return identified(filesystem::luks, std::move(label), label_at(head, UUID_AT, UUID_SIZE));
}

}  // namespace

const filesystem_format luks_format{probe_luks};
