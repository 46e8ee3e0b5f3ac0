// exFAT: a boot sector at sector 0, its label an entry of the root directory (in UTF-16), its
// volume serial in the boot sector.
#include <string>
#include <vector>

#include "disk/formats/cluster_chain.h"
#include "disk/formats/format_probe.h"

namespace {

constexpr magic EXFAT_MAGICS[] = {{3, "EXFAT   "}};
constexpr std::size_t ENTRY_BYTES = 32;
constexpr unsigned char LABEL_ENTRY = 0x83;
constexpr std::size_t SERIAL_AT = 100;

/// The root directory's first in-use volume-label entry, through its cluster chain; entries
/// not in use (type below 0x80) are passed over.
std::string exfat_label(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const unsigned sector_shift = b[108];
  const unsigned cluster_shift = b[109];
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift) return "";
  const cluster_layout layout{static_cast<std::uint64_t>(le32(b + 80)) << sector_shift,
                              static_cast<std::uint64_t>(le32(b + 88)) << sector_shift,
                              std::uint64_t{1} << (sector_shift + cluster_shift), 0xFFFFFFFF,
                              0xFFFFFFF6};
  const std::vector<unsigned char> entries = read_chain(disk, layout, le32(b + 96));
  for (std::size_t e = 0; e + ENTRY_BYTES <= entries.size(); e += ENTRY_BYTES) {
    if (entries[e] == 0x00) break;  // the end of the directory
    if (entries[e] != LABEL_ENTRY) continue;
    const std::size_t units = std::min<std::size_t>(entries[e + 1], 11);
    return without_trailing_spaces(utf8_of_utf16le(entries.data() + e + 2, units));
  }
  return "";
}

filesystem exfat_boot_sector(const std::vector<unsigned char>& head) {
  return has_magic(head, EXFAT_MAGICS) ? filesystem::exfat : filesystem::none;
}

filesystem_found probe_exfat(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < 512 || exfat_boot_sector(head) == filesystem::none) return {};
  return identified(filesystem::exfat, exfat_label(disk, head), serial_at(head, SERIAL_AT));
}

}  // namespace

const filesystem_format exfat_format{probe_exfat, exfat_boot_sector};
