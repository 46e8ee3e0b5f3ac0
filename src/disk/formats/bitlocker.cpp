// BitLocker: its boot sector at sector 0 (Vista's, Windows 7's, or To Go's, which looks like a
// FAT one and so is tried before FAT), and for the last two, the FVE metadata block it points
// to. The identifier blkid gives Windows 7's is its 32-bit volume serial in 16 decimal digits.
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic VISTA_MAGIC = {0, "\xeb\x52\x90-FVE-FS-"};
constexpr magic WIN7_MAGIC = {0, "\xeb\x58\x90-FVE-FS-"};
constexpr magic TOGO_MAGIC = {0, "\xeb\x58\x90MSWIN4.1"};
constexpr std::size_t WIN7_METADATA_AT = 176;
constexpr std::size_t TOGO_METADATA_AT = 440;
constexpr std::size_t SERIAL_AT = 67;
constexpr std::string_view FVE_SIGNATURE = "-FVE-FS-";

/// Whether the FVE metadata block the boot sector points to at `field` is there.
bool has_metadata(partition_bytes& disk, const std::vector<unsigned char>& head,
                  std::size_t field) {
  const std::uint64_t at = le64(head.data() + field);
  if (at == 0 || at % 64 != 0) return false;
  return has(disk.get(at, FVE_SIGNATURE.size()), 0, FVE_SIGNATURE);
}

filesystem_found probe_bitlocker(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < 512) return {};
  if (has(head, VISTA_MAGIC.offset, VISTA_MAGIC.bytes)) return identified(filesystem::bitlocker);
  if (has(head, TOGO_MAGIC.offset, TOGO_MAGIC.bytes)) {
    return has_metadata(disk, head, TOGO_METADATA_AT) ? identified(filesystem::bitlocker)
                                                      : filesystem_found{};
  }
  if (!has(head, WIN7_MAGIC.offset, WIN7_MAGIC.bytes) ||
      !has_metadata(disk, head, WIN7_METADATA_AT)) {
    return {};
  }
  std::string serial = std::to_string(le32(head.data() + SERIAL_AT));
  serial.insert(0, 16 - serial.size(), '0');
  return identified(filesystem::bitlocker, "", serial);
}

}  // namespace

const filesystem_format bitlocker_format{probe_bitlocker};
