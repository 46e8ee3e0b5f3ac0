// FAT12, FAT16 and FAT32: a boot sector at sector 0. The label is the root directory's
// volume-label entry, as the system reads it (the boot sector's copy is often stale); the
// volume serial is in the boot sector.
#include <string>
#include <vector>

#include "disk/formats/cluster_chain.h"
#include "disk/formats/format_probe.h"

namespace {

/// The type string of a FAT12 or FAT16 boot sector, or of a FAT32 one.
constexpr magic FAT_MAGICS[] = {{54, "FAT"}, {82, "FAT32"}};
constexpr std::size_t ENTRY_BYTES = 32;
constexpr unsigned char ATTRIBUTE_VOLUME = 0x08;
constexpr unsigned char ATTRIBUTE_DIRECTORY = 0x10;
constexpr unsigned char ATTRIBUTE_LONG_NAME = 0x0F;
constexpr std::uint64_t FAT32_MAX_CLUSTERS = 0x0FFFFFF6;

bool is_power_of_two(std::uint32_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

/// The fields of a boot sector that place the root directory.
struct fat_geometry {
  filesystem kind = filesystem::none;
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t per_cluster = 0;
  std::uint64_t reserved = 0;
  std::uint64_t fat_sectors = 0;  ///< of each FAT
  std::uint32_t fats = 0;
  std::uint32_t root_entries = 0;  ///< FAT12/16: the fixed root directory's entries
  std::uint32_t root_cluster = 0;  ///< FAT32
};

/// A FAT boot sector: a jump, a sound BPB and the type string; FAT32 where the 16-bit
/// sectors-per-FAT field is 0, else FAT12 or FAT16 by the number of clusters.
fat_geometry fat(const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  fat_geometry g;
  g.bytes_per_sector = le16(b + 11);
  g.per_cluster = b[13];
  g.reserved = le16(b + 14);
  g.fats = b[16];
  g.root_entries = le16(b + 17);
  const bool jump = b[0] == 0xEB || b[0] == 0xE9;
  // The media byte blkid requires: 0xf0, or 0xf8 to 0xff.
  const bool media = b[21] == 0xF0 || b[21] >= 0xF8;
  if (!jump || !media || g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 ||
      !is_power_of_two(g.bytes_per_sector) || !is_power_of_two(g.per_cluster) || g.reserved == 0 ||
      g.fats == 0 || g.fats > 4 || !has_magic(head, FAT_MAGICS)) {
    return {};
  }
  g.fat_sectors = le16(b + 22);
  const bool fat32 = g.fat_sectors == 0;
  if (fat32) {
    g.fat_sectors = le32(b + 36);
    g.root_cluster = le32(b + 44);
  }
  const std::uint64_t root_sectors =
      (static_cast<std::uint64_t>(g.root_entries) * ENTRY_BYTES + g.bytes_per_sector - 1) /
      g.bytes_per_sector;
  const std::uint64_t total = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
  const std::uint64_t used = g.reserved + g.fats * g.fat_sectors + root_sectors;
  // A volume smaller than its own FATs and root directory (a total of 0 among them) is none.
  if (total < used || (total - used) / g.per_cluster > FAT32_MAX_CLUSTERS) return {};
  const std::uint64_t clusters = (total - used) / g.per_cluster;
  if (fat32) {
    g.kind = filesystem::fat32;
  } else {
    g.kind = clusters < 4085 ? filesystem::fat12 : filesystem::fat16;
  }
  return g;
}

/// The root directory's entries, up to DIRECTORY_LIMIT bytes.
std::vector<unsigned char> root_directory(partition_bytes& disk, const fat_geometry& g) {
  const std::uint64_t fats_end = (g.reserved + g.fats * g.fat_sectors) * g.bytes_per_sector;
  if (g.kind != filesystem::fat32) {
    const std::uint64_t size = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(g.root_entries) * ENTRY_BYTES, DIRECTORY_LIMIT);
    return disk.get(fats_end, static_cast<std::size_t>(size));
  }
  const cluster_layout layout{g.reserved * g.bytes_per_sector, fats_end,
                              static_cast<std::uint64_t>(g.per_cluster) * g.bytes_per_sector,
                              0x0FFFFFFF, 0x0FFFFFF6};
  return read_chain(disk, layout, g.root_cluster);
}

/// The volume-label entry's text: not deleted, not a long name's piece, not a directory.
std::string directory_label(const std::vector<unsigned char>& entries) {
  for (std::size_t e = 0; e + ENTRY_BYTES <= entries.size(); e += ENTRY_BYTES) {
    const unsigned char first = entries[e];
    const unsigned char attributes = entries[e + 11];
    if (first == 0x00) break;  // the end of the directory
    if (first == 0xE5 || attributes == ATTRIBUTE_LONG_NAME) continue;
    if ((attributes & (ATTRIBUTE_VOLUME | ATTRIBUTE_DIRECTORY)) != ATTRIBUTE_VOLUME) continue;
    std::string label = label_at(entries, e, 11);
    if (!label.empty() && label[0] == '\x05') label[0] = '\xE5';  // a name's first 0xE5
    // Unlike the boot sector's copy, an entry reading NO NAME is a label: blkid shows it.
    return label;
  }
  return "";
}

filesystem fat_boot_sector(const std::vector<unsigned char>& head) {
  return fat(head).kind;
}

filesystem_found probe_fat(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < 512) return {};
  const fat_geometry g = fat(head);
  if (g.kind == filesystem::none) return {};
  // The serial is there when the extended boot signature is.
  const std::size_t signature = g.kind == filesystem::fat32 ? 66 : 38;
  std::string serial = head[signature] == 0x29 ? serial_at(head, signature + 1) : "";
  return identified(g.kind, directory_label(root_directory(disk, g)), std::move(serial));
}

}  // namespace

const filesystem_format fat_format{probe_fat, fat_boot_sector};
