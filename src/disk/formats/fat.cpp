// FAT12, FAT16 and FAT32: a boot sector at sector 0. The label is the root directory's
// volume-label entry, as the system reads it (the boot sector's copy is often stale); the
// volume serial is in the boot sector.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/cluster_chain.h"
#include "disk/formats/fat_boot_sector.h"
#include "disk/formats/format_probe.h"

namespace {

using namespace fat_field;

/// The type string of a FAT12 or FAT16 boot sector, or of a FAT32 one.
constexpr magic FAT_MAGICS[] = {{TYPE.offset, "FAT"}, {TYPE_32.offset, "FAT32"}};
constexpr std::size_t ENTRY_BYTES = 32;
constexpr unsigned char ATTRIBUTE_VOLUME = 0x08;
constexpr unsigned char ATTRIBUTE_DIRECTORY = 0x10;
constexpr unsigned char ATTRIBUTE_LONG_NAME = 0x0F;
constexpr std::uint64_t FAT32_MAX_CLUSTERS = 0x0FFFFFF6;

bool is_power_of_two(std::uint64_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

/// The checks of the BPB's own fields, before any size is worked out from them.
void check_fields(std::span<const unsigned char> b, const fat_geometry& g,
                  std::vector<std::string>& failed) {
  const std::uint64_t jump = number_at(b, JUMP) & 0xFFU;
  if (jump != 0xEB && jump != 0xE9) failed.emplace_back("the jump is not eb or e9");
  // The media byte blkid requires: 0xf0, or 0xf8 to 0xff.
  const std::uint64_t media = number_at(b, MEDIA);
  if (media != 0xF0 && media < 0xF8) failed.emplace_back("the media descriptor is not f0 or f8-ff");
  if (!is_fat_sector_size(g.bytes_per_sector))
    failed.emplace_back("bytes per sector is not a power of two from 512 to 4096");
  if (!is_power_of_two(g.per_cluster))
    failed.emplace_back("sectors per cluster is not a power of two");
  if (g.reserved == 0) failed.emplace_back("there are no reserved sectors");
  if (g.fats == 0 || g.fats > 4) failed.emplace_back("the number of FATs is not 1 to 4");
  if (!has_fat_type(b)) failed.emplace_back("there is no FAT type string");
}

}  // namespace

bool is_fat_sector_size(std::uint64_t bytes) {
  return bytes >= 512 && bytes <= 4096 && is_power_of_two(bytes);
}

bool has_fat_type(std::span<const unsigned char> sector) {
  return std::any_of(std::begin(FAT_MAGICS), std::end(FAT_MAGICS), [sector](const magic& m) {
    return sector.size() >= m.offset + m.bytes.size() &&
           std::equal(m.bytes.begin(), m.bytes.end(),
                      sector.begin() + static_cast<std::ptrdiff_t>(m.offset));
  });
}

/// A FAT boot sector: a jump, a sound BPB and the type string; FAT32 where the 16-bit
/// sectors-per-FAT field is 0, else FAT12 or FAT16 by the number of clusters.
fat_geometry read_fat_boot_sector(std::span<const unsigned char> sector,
                                  std::vector<std::string>& failed) {
  const std::span<const unsigned char> b = sector.first(std::min(sector.size(), FAT_BOOT_BYTES));
  fat_geometry g;
  g.bytes_per_sector = static_cast<std::uint32_t>(number_at(b, BYTES_PER_SECTOR));
  g.per_cluster = static_cast<std::uint32_t>(number_at(b, SECTORS_PER_CLUSTER));
  g.reserved = number_at(b, RESERVED_SECTORS);
  g.fats = static_cast<std::uint32_t>(number_at(b, FATS));
  g.root_entries = static_cast<std::uint32_t>(number_at(b, ROOT_ENTRIES));
  g.fat_sectors = number_at(b, SECTORS_PER_FAT_16);
  g.fat32_layout = g.fat_sectors == 0;
  if (g.fat32_layout) {
    g.fat_sectors = number_at(b, SECTORS_PER_FAT_32);
    g.root_cluster = static_cast<std::uint32_t>(number_at(b, ROOT_CLUSTER_32));
  }
  const std::size_t failed_before = failed.size();
  if (b.size() < FAT_BOOT_BYTES) {
    failed.emplace_back("the boot sector is cut short");
    return g;
  }
  check_fields(b, g, failed);
  if (failed.size() != failed_before) return g;
  const std::uint64_t root_sectors =
      (static_cast<std::uint64_t>(g.root_entries) * ENTRY_BYTES + g.bytes_per_sector - 1) /
      g.bytes_per_sector;
  const std::uint64_t total16 = number_at(b, TOTAL_SECTORS_16);
  const std::uint64_t total = total16 != 0 ? total16 : number_at(b, TOTAL_SECTORS_32);
  const std::uint64_t used = g.reserved + g.fats * g.fat_sectors + root_sectors;
  g.data_sector = used;
  // A volume smaller than its own FATs and root directory (a total of 0 among them) is none.
  if (total < used) {
    failed.emplace_back("the total sectors are fewer than the FATs and root directory take");
    return g;
  }
  const std::uint64_t clusters = (total - used) / g.per_cluster;
  if (clusters > FAT32_MAX_CLUSTERS) {
    failed.emplace_back("there are more clusters than FAT32 can number");
    return g;
  }
  if (g.fat32_layout) {
    g.kind = filesystem::fat32;
  } else {
    g.kind = clusters < 4085 ? filesystem::fat12 : filesystem::fat16;
  }
  return g;
}

namespace {

fat_geometry fat(const std::vector<unsigned char>& head) {
  std::vector<std::string> failed;
  return read_fat_boot_sector(head, failed);
}

/// The root directory's entries, up to DIRECTORY_LIMIT bytes.
std::vector<unsigned char> root_directory(partition_bytes& disk, const fat_geometry& g) {
  const std::uint64_t fats_end = (g.reserved + g.fats * g.fat_sectors) * g.bytes_per_sector;
  if (g.kind != filesystem::fat32) {
    const std::uint64_t size = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(g.root_entries) * ENTRY_BYTES, DIRECTORY_LIMIT);
    return disk.get(fats_end, static_cast<std::size_t>(size));
  }
  const cluster_layout layout{g.reserved * g.bytes_per_sector, g.data_sector * g.bytes_per_sector,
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
  const bool fat32 = g.kind == filesystem::fat32;
  const field_spec& signature = fat32 ? EXTENDED_SIGNATURE_32 : EXTENDED_SIGNATURE;
  const field_spec& serial_field = fat32 ? SERIAL_32 : SERIAL;
  std::string serial =
      number_at(head, signature) == 0x29 ? serial_at(head, serial_field.offset) : "";
  return identified(g.kind, directory_label(root_directory(disk, g)), std::move(serial));
}

}  // namespace

const filesystem_format fat_format{probe_fat, fat_boot_sector, fat_structures};
