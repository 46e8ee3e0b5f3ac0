// The fields of a FAT volume's boot sector, of FAT32's FSInfo sector, and of their backups
// where the boot sector names their place.
#include <string>
#include <vector>

#include "disk/formats/fat_boot_sector.h"

using namespace fat_field;

namespace {

constexpr field_spec BPB[] = {
    JUMP,
    OEM_NAME,
    BYTES_PER_SECTOR,
    SECTORS_PER_CLUSTER,
    RESERVED_SECTORS,
    FATS,
    ROOT_ENTRIES,
    TOTAL_SECTORS_16,
    MEDIA,
    SECTORS_PER_FAT_16,
    SECTORS_PER_TRACK,
    HEADS,
    HIDDEN_SECTORS,
    TOTAL_SECTORS_32,
};
constexpr field_spec FAT16_EXTENSION[] = {
    DRIVE, RESERVED, EXTENDED_SIGNATURE, SERIAL, LABEL, TYPE, BOOT_SIGNATURE,
};
constexpr field_spec FAT32_EXTENSION[] = {
    SECTORS_PER_FAT_32, FLAGS_32,         VERSION_32, ROOT_CLUSTER_32, FSINFO_32,
    BACKUP_32,          RESERVED_AREA_32, DRIVE_32,   RESERVED_32,     EXTENDED_SIGNATURE_32,
    SERIAL_32,          LABEL_32,         TYPE_32,    BOOT_SIGNATURE,
};

std::string count_field(const field_view& field);

constexpr field_spec FSINFO_LEAD{0, 4, "lead signature", text_field};
constexpr field_spec FSINFO_STRUCTURE{484, 4, "structure signature", text_field};
constexpr field_spec FSINFO_FREE{488, 4, "free clusters", count_field};
constexpr field_spec FSINFO_NEXT{492, 4, "next free cluster", count_field};
constexpr field_spec FSINFO_TRAIL{508, 4, "trail signature", bytes_field};
constexpr field_spec FSINFO[] = {FSINFO_LEAD, FSINFO_STRUCTURE, FSINFO_FREE, FSINFO_NEXT,
                                 FSINFO_TRAIL};
constexpr std::size_t FSINFO_BYTES = 512;
/// A sector field of 0 or 0xffff names no sector.
constexpr std::uint64_t NO_SECTOR = 0xFFFF;

/// A count the volume may leave unknown (all ones).
std::string count_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  return n == 0xFFFFFFFF ? "0xffffffff (unknown)" : number_text(n);
}

/// The sector size a structure's BPB gives, where it is one a FAT volume can have; 0 if not.
std::uint64_t sound_sector_bytes(std::span<const unsigned char> boot) {
  const std::uint64_t n = number_at(boot, BYTES_PER_SECTOR);
  return is_fat_sector_size(n) ? n : 0;
}

void add_fsinfo(partition_bytes& disk, std::uint64_t at, const std::string& title,
                const field_context& context, std::vector<structure_fields>& out) {
  const std::vector<unsigned char> bytes =
      named_structure_bytes(disk, at, FSINFO_BYTES, title, context, out);
  if (bytes.empty()) return;
  structure_fields s;
  s.at = context.partition_at + at;
  s.size = FSINFO_BYTES;
  s.title = title;
  s.fields = decode_fields(FSINFO, bytes, context);
  if (number_at(bytes, FSINFO_LEAD) != 0x41615252)
    s.failed_checks.emplace_back("the lead signature is not RRaA");
  if (number_at(bytes, FSINFO_STRUCTURE) != 0x61417272)
    s.failed_checks.emplace_back("the structure signature is not rrAa");
  if (number_at(bytes, FSINFO_TRAIL) != 0xAA550000)
    s.failed_checks.emplace_back("the trail signature is not 00 00 55 aa");
  out.push_back(std::move(s));
}

std::string boot_title(const fat_geometry& g) {
  switch (g.kind) {
    case filesystem::fat12:
      return "FAT12 boot sector";
    case filesystem::fat16:
      return "FAT16 boot sector";
    default:
      return g.fat32_layout ? "FAT32 boot sector" : "FAT boot sector";
  }
}

/// The boot sector at byte `at` of the partition; its geometry.
fat_geometry add_boot_sector(std::span<const unsigned char> bytes, std::uint64_t at,
                             const std::string& copy, const field_context& context,
                             std::vector<structure_fields>& out) {
  structure_fields s;
  const fat_geometry g = read_fat_boot_sector(bytes, s.failed_checks);
  s.at = context.partition_at + at;
  s.size = FAT_BOOT_BYTES;
  s.title = boot_title(g) + copy;
  s.fields = decode_fields(BPB, bytes, context);
  const std::vector<field_line> extension =
      decode_fields(g.fat32_layout ? std::span<const field_spec>(FAT32_EXTENSION)
                                   : std::span<const field_spec>(FAT16_EXTENSION),
                    bytes, context);
  s.fields.insert(s.fields.end(), extension.begin(), extension.end());
  out.push_back(std::move(s));
  return g;
}

/// A place in the reserved sectors, where FSInfo and the backup belong: one further on would
/// be a FAT's or a file's sector, and is not followed.
bool in_reserved_sectors(std::span<const unsigned char> boot, std::uint64_t n) {
  return n < number_at(boot, RESERVED_SECTORS);
}

/// Sector `n` of the volume, in bytes, where a FAT32 boot sector names one of its reserved
/// sectors.
bool named_sector(std::span<const unsigned char> boot, const field_spec& spec, std::uint64_t base,
                  std::uint64_t& at) {
  const std::uint64_t n = number_at(boot, spec);
  const std::uint64_t sector = sound_sector_bytes(boot);
  if (n == 0 || n == NO_SECTOR || sector == 0 || !in_reserved_sectors(boot, base + n)) return false;
  at = (base + n) * sector;
  return true;
}

/// Whether `size` bytes at `at` lie inside the disk; where not, the field `spec` of `shown`
/// says so, since there is no sector to list.
bool inside_disk(const partition_bytes& disk, std::uint64_t at, std::uint64_t size,
                 const field_spec& spec, structure_fields& shown) {
  if (at <= disk.length && size <= disk.length - at) return true;
  for (field_line& line : shown.fields) {
    if (line.name == spec.name) line.value += " (past the end of the disk)";
  }
  return false;
}

}  // namespace

std::string fat_sector_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  if (n == NO_SECTOR) return hex_text(n, 4) + " (none)";
  const std::uint64_t sector = sound_sector_bytes(field.structure);
  if (sector == 0) return number_text(n);
  std::string text = place_text(n, sector, field.context);
  if (n != 0 && !in_reserved_sectors(field.structure, n))
    text += " (outside the reserved sectors: not followed)";
  return text;
}

std::string fat_cluster_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  std::vector<std::string> failed;
  const fat_geometry g = read_fat_boot_sector(field.structure, failed);
  if (!failed.empty() || n < 2) return number_text(n);
  // Each of these fields is at most 32 bits wide: the byte offset cannot overflow.
  const std::uint64_t data = g.data_sector * g.bytes_per_sector;
  const std::uint64_t cluster = std::uint64_t{g.per_cluster} * g.bytes_per_sector;
  return place_at_text(n, data + (n - 2) * cluster, field.context);
}

std::string fat32_flags_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  // Bit 7 set: only the FAT the low four bits number (from 0) is in use.
  if ((n & 0x80U) == 0) return hex_text(n, 4) + " (FATs mirrored)";
  return hex_text(n, 4) + " (not mirrored, FAT " + std::to_string(n & 0xFU) + " active)";
}

std::string fat_version_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  return std::to_string(n >> 8U) + "." + std::to_string(n & 0xFFU);
}

void fat_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                    const field_context& context, std::vector<structure_fields>& out) {
  if (head.size() < FAT_BOOT_BYTES || !has_fat_type(head)) return;
  const std::span<const unsigned char> boot(head.data(), FAT_BOOT_BYTES);
  const std::size_t primary = out.size();
  const fat_geometry g = add_boot_sector(boot, 0, "", context, out);
  if (!g.fat32_layout) return;
  std::uint64_t at = 0;
  if (named_sector(boot, FSINFO_32, 0, at) &&
      inside_disk(disk, at, FSINFO_BYTES, FSINFO_32, out[primary]))
    add_fsinfo(disk, at, "FAT32 FSInfo sector", context, out);
  if (!named_sector(boot, BACKUP_32, 0, at) ||
      !inside_disk(disk, at, FAT_BOOT_BYTES, BACKUP_32, out[primary]))
    return;
  const std::vector<unsigned char> backup =
      named_structure_bytes(disk, at, FAT_BOOT_BYTES, "FAT32 boot sector (backup)", context, out);
  if (backup.empty()) return;
  const std::size_t copy = out.size();
  add_boot_sector(backup, at, " (backup)", context, out);
  // The backup's FSInfo lies as far past the backup as the primary's past the primary.
  std::uint64_t fsinfo = 0;
  if (named_sector(backup, FSINFO_32, number_at(boot, BACKUP_32), fsinfo) &&
      inside_disk(disk, fsinfo, FSINFO_BYTES, FSINFO_32, out[copy]))
    add_fsinfo(disk, fsinfo, "FAT32 FSInfo sector (backup)", context, out);
}
