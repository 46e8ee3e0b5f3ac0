// ISO 9660: the first volume descriptor at 32 KiB.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic ISO9660_MAGICS[] = {{32769, "CD001"}};

filesystem_found probe_iso9660(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  const magic& signature = ISO9660_MAGICS[0];
  if (!has(disk.get(signature.offset, signature.bytes.size()), 0, signature.bytes)) return {};
  return identified(filesystem::iso9660);
}

}  // namespace

const filesystem_format iso9660_format{probe_iso9660};
