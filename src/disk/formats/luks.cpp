// LUKS: an encrypted volume's header at its start.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LUKS_MAGICS[] = {{0, "LUKS\xba\xbe"}};

filesystem_found probe_luks(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  return has_magic(head, LUKS_MAGICS) ? identified(filesystem::luks) : filesystem_found{};
}

}  // namespace

const filesystem_format luks_format{probe_luks};
