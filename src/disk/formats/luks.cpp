// LUKS: an encrypted volume's header at its start, with its UUID (as text) and, in version 2,
// its label. Version 2 keeps a second header at one of the offsets it allows: where the first
// is damaged, the volume is found through that one, as blkid finds it. A header that fails its
// own checks (an unknown version; in version 2 its place, size or checksum) names nothing.
#include <vector>

#include "disk/formats/format_probe.h"
#include "disk/formats/luks_fields.h"

namespace {

using luks::BINARY_HEADER;

filesystem_found luks_found(const std::vector<unsigned char>& header) {
  std::string label =
      luks::version_of(header) == 2 ? label_at(header, luks::LABEL.offset, luks::LABEL.size) : "";
  return identified(filesystem::luks, std::move(label),
                    label_at(header, luks::UUID.offset, luks::UUID.size));
}

/// Whether the version 2 header `binary`, read at `at`, passes its checks.
bool sound_version2(partition_bytes& disk, const std::vector<unsigned char>& binary,
                    std::uint64_t at) {
  return luks::read_version2(disk, binary, at).failed_checks.empty();
}

filesystem_found probe_luks(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (has(head, luks::MAGIC.offset, luks::MAGIC_TEXT)) {
    const unsigned version = head.size() >= luks::VERSION1_BYTES ? luks::version_of(head) : 0;
    if (version == 1) return luks_found(head);
    if (version == 2 && head.size() >= BINARY_HEADER &&
        sound_version2(disk, {head.begin(), head.begin() + BINARY_HEADER}, 0)) {
      return luks_found(head);
    }
  }
  // The first second header that names its own place is the one judged, as blkid takes it.
  for (const std::uint64_t offset : luks::SECONDARY_AT) {
    const std::vector<unsigned char> header = disk.get(offset, BINARY_HEADER);
    if (!has(header, luks::MAGIC.offset, luks::SECONDARY_MAGIC_TEXT) ||
        luks::header_offset(header) != offset) {
      continue;
    }
    return sound_version2(disk, header, offset) ? luks_found(header) : filesystem_found{};
  }
  return {};
}

}  // namespace

const filesystem_format luks_format{probe_luks, nullptr, luks::structures};
