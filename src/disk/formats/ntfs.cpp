// NTFS: its boot sector at sector 0, named by its OEM ID, with the volume serial; the label is
// the $VOLUME_NAME attribute of the $Volume record (MFT record 3).
#include <algorithm>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic NTFS_MAGICS[] = {{3, "NTFS    "}};
constexpr std::size_t SERIAL_AT = 0x48;
constexpr std::uint64_t VOLUME_RECORD = 3;
constexpr std::uint32_t VOLUME_NAME = 0x60;
constexpr std::uint32_t END_OF_ATTRIBUTES = 0xFFFFFFFF;
constexpr std::size_t RECORD_LIMIT = 4096;
constexpr std::size_t STRIDE = 512;  // the update sequence guards each 512 bytes

/// A size the boot sector gives as a count of clusters, or as 2^-n bytes where the signed
/// byte is negative.
std::uint64_t units_bytes(std::int8_t count, std::uint64_t cluster_bytes) {
  if (count >= 0) return static_cast<std::uint64_t>(count) * cluster_bytes;
  return -count > 31 ? 0 : std::uint64_t{1} << static_cast<unsigned>(-count);
}

/// A cluster's bytes: `per_cluster` sectors, or above 0x80, 2^(256 - n) sectors.
std::uint64_t cluster_size(std::uint32_t sector_bytes, std::uint32_t per_cluster) {
  if (per_cluster <= 0x80) return std::uint64_t{per_cluster} * sector_bytes;
  return std::uint64_t{sector_bytes} << std::min(256U - per_cluster, 20U);
}

/// Puts back the bytes the update sequence moved; false where a stride's end does not match.
bool apply_update_sequence(std::vector<unsigned char>& record) {
  const std::size_t at = le16(record.data() + 4);
  const std::size_t count = le16(record.data() + 6);
  if (count == 0 || at + count * 2 > record.size() || (count - 1) * STRIDE > record.size()) {
    return false;
  }
  for (std::size_t i = 1; i < count; ++i) {
    unsigned char* end = record.data() + i * STRIDE - 2;
    if (end[0] != record[at] || end[1] != record[at + 1]) return false;
    end[0] = record[at + 2 * i];
    end[1] = record[at + 2 * i + 1];
  }
  return true;
}

/// The resident $VOLUME_NAME value of a record, as UTF-8.
std::string volume_name(const std::vector<unsigned char>& record) {
  std::size_t at = le16(record.data() + 0x14);
  while (at + 24 <= record.size()) {
    const std::uint32_t type = le32(record.data() + at);
    const std::uint32_t length = le32(record.data() + at + 4);
    if (type == END_OF_ATTRIBUTES || length < 24 || length > record.size() - at) break;
    if (type == VOLUME_NAME && record[at + 8] == 0) {
      const std::size_t size = le32(record.data() + at + 16);
      const std::size_t offset = le16(record.data() + at + 20);
      if (offset > length || size > length - offset) break;
      return utf8_of_utf16le(record.data() + at + offset, size / 2);
    }
    at += length;
  }
  return "";
}

/// The label, from MFT record 3 where the boot sector places it soundly.
std::string ntfs_label(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const std::uint32_t sector_bytes = le16(b + 11);
  const std::uint32_t per_cluster = b[13];
  if (sector_bytes < 256 || sector_bytes > 4096 || per_cluster == 0) return "";
  const std::uint64_t cluster_bytes = cluster_size(sector_bytes, per_cluster);
  const std::uint64_t record_bytes = units_bytes(static_cast<std::int8_t>(b[0x40]), cluster_bytes);
  const std::uint64_t mft = le64(b + 0x30);
  if (record_bytes < STRIDE || record_bytes > RECORD_LIMIT || mft > (UINT64_MAX >> 24U) / 4096) {
    return "";
  }
  std::vector<unsigned char> record = disk.get(mft * cluster_bytes + VOLUME_RECORD * record_bytes,
                                               static_cast<std::size_t>(record_bytes));
  if (!has(record, 0, "FILE") || !apply_update_sequence(record)) return "";
  return without_trailing_spaces(volume_name(record));
}

filesystem ntfs_boot_sector(const std::vector<unsigned char>& head) {
  return has_magic(head, NTFS_MAGICS) ? filesystem::ntfs : filesystem::none;
}

filesystem_found probe_ntfs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < 512 || ntfs_boot_sector(head) == filesystem::none) return {};
  return identified(filesystem::ntfs, ntfs_label(disk, head),
                    hex_upper(le64(head.data() + SERIAL_AT), 16));
}

}  // namespace

const filesystem_format ntfs_format{probe_ntfs, ntfs_boot_sector};
