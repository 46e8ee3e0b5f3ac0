// FAT12, FAT16 and FAT32, and exFAT: boot sectors at sector 0, their labels there (FAT) or in
// the root directory (exFAT).
#include <algorithm>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

/// The type string of a FAT12 or FAT16 boot sector, or of a FAT32 one.
constexpr magic FAT_MAGICS[] = {{54, "FAT"}, {82, "FAT32"}};
constexpr magic EXFAT_MAGICS[] = {{3, "EXFAT   "}};

bool is_power_of_two(std::uint32_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

/// A FAT boot sector: a jump, a sound BPB and the type string; FAT32 where the 16-bit
/// sectors-per-FAT field is 0, else FAT12 or FAT16 by the number of clusters.
filesystem_found fat(const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const std::uint32_t bytes_per_sector = le16(b + 11);
  const std::uint32_t per_cluster = b[13];
  const std::uint32_t reserved = le16(b + 14);
  const std::uint32_t fats = b[16];
  const bool jump = b[0] == 0xEB || b[0] == 0xE9;
  if (!jump || bytes_per_sector < 512 || bytes_per_sector > 4096 ||
      !is_power_of_two(bytes_per_sector) || !is_power_of_two(per_cluster) || reserved == 0 ||
      fats == 0 || fats > 4 || !has_magic(head, FAT_MAGICS)) {
    return {};
  }
  const std::uint32_t fat_sectors16 = le16(b + 22);
  const bool fat32 = fat_sectors16 == 0;
  filesystem_found found;
  if (fat32) {
    found.kind = filesystem::fat32;
  } else {
    const std::uint64_t root_sectors =
        (static_cast<std::uint64_t>(le16(b + 17)) * 32 + bytes_per_sector - 1) / bytes_per_sector;
    const std::uint64_t total = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
    const std::uint64_t used =
        reserved + static_cast<std::uint64_t>(fats) * fat_sectors16 + root_sectors;
    const std::uint64_t clusters = total > used ? (total - used) / per_cluster : 0;
    found.kind = clusters < 4085 ? filesystem::fat12 : filesystem::fat16;
  }
  // The label is there when the extended boot signature is.
  const std::size_t signature = fat32 ? 66 : 38;
  if (b[signature] == 0x29) {
    found.label = label_at(head, signature + 5, 11);
    if (found.label == "NO NAME") found.label.clear();  // what formatting without one writes
  }
  return found;
}

/// exFAT's label is an entry of the root directory: read from its first cluster.
std::string exfat_label(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const unsigned sector_shift = b[108];
  const unsigned cluster_shift = b[109];
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift) return "";
  const std::uint64_t heap = static_cast<std::uint64_t>(le32(b + 88)) << sector_shift;
  const std::uint32_t root = le32(b + 96);
  if (root < 2) return "";
  const std::uint64_t at =
      heap + (static_cast<std::uint64_t>(root - 2) << (sector_shift + cluster_shift));
  const std::size_t size =
      std::min<std::size_t>(std::size_t{1} << (sector_shift + cluster_shift), HEAD_BYTES);
  const std::vector<unsigned char> entries = disk.get(at, size);
  for (std::size_t e = 0; e + 32 <= entries.size(); e += 32) {
    if (entries[e] == 0x00) break;  // the end of the directory
    if (entries[e] != 0x83) continue;
    const std::size_t units = std::min<std::size_t>(entries[e + 1], 11);
    std::string label = utf8_of_utf16le(entries.data() + e + 2, units);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }
  return "";
}

filesystem fat_boot_sector(const std::vector<unsigned char>& head) {
  return fat(head).kind;
}

filesystem_found probe_fat(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  return head.size() >= 512 ? fat(head) : filesystem_found{};
}

filesystem exfat_boot_sector(const std::vector<unsigned char>& head) {
  return has_magic(head, EXFAT_MAGICS) ? filesystem::exfat : filesystem::none;
}

filesystem_found probe_exfat(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < 512 || exfat_boot_sector(head) == filesystem::none) return {};
  return identified(filesystem::exfat, exfat_label(disk, head));
}

}  // namespace

const filesystem_format fat_format{probe_fat, fat_boot_sector};
const filesystem_format exfat_format{probe_exfat, exfat_boot_sector};
