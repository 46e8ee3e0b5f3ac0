// NTFS: its boot sector at sector 0, named by its OEM ID where its BPB and MFT are sound, with
// the volume serial; the label is the $VOLUME_NAME attribute of the $Volume record (MFT
// record 3).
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

/// Where the boot sector places the MFT, in bytes, and the size of its records.
struct mft_place {
  std::uint64_t at = 0;
  std::uint64_t record_bytes = 0;  ///< 0: the boot sector is not a sound NTFS one
};

/// A cluster's sectors: a power of two up to 128, or 240-249 for 2^(256 - n); 0 for no other.
std::uint64_t sectors_per_cluster(std::uint32_t n) {
  if (n >= 240 && n <= 249) return std::uint64_t{1} << (256 - n);
  return n != 0 && n <= 128 && (n & (n - 1)) == 0 ? n : 0;
}

/// The BPB checked as blkid checks it: a sector size that is a power of two from 256 to 4096,
/// a cluster size it allows, the FAT fields NTFS leaves unused at 0, an MFT record size of a
/// power of two clusters up to 64 or 2^-n bytes, and the MFT and its mirror inside the volume.
mft_place ntfs_bpb(const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const std::uint32_t sector_bytes = le16(b + 11);
  const std::uint64_t per_cluster = sectors_per_cluster(b[13]);
  if (sector_bytes < 256 || sector_bytes > 4096 || (sector_bytes & (sector_bytes - 1)) != 0 ||
      per_cluster == 0) {
    return {};
  }
  if (le16(b + 14) != 0 || le16(b + 17) != 0 || le16(b + 19) != 0 || le16(b + 22) != 0 ||
      le32(b + 32) != 0 || b[16] != 0) {
    return {};
  }
  const unsigned char per_record = b[0x40];
  const bool in_bytes = per_record >= 0xE1 && per_record <= 0xF7;
  const bool in_clusters = per_record <= 64 && sectors_per_cluster(per_record) != 0;
  if (!in_bytes && !in_clusters) return {};
  const std::uint64_t cluster_bytes = per_cluster * sector_bytes;
  const std::uint64_t clusters = le64(b + 0x28) / per_cluster;
  const std::uint64_t mft = le64(b + 0x30);
  if (mft > clusters || le64(b + 0x38) > clusters || mft > UINT64_MAX / cluster_bytes) return {};
  return {mft * cluster_bytes, units_bytes(static_cast<std::int8_t>(per_record), cluster_bytes)};
}

/// MFT record `n` (at most its first RECORD_LIMIT bytes); empty where it cannot be read or
/// does not begin "FILE".
std::vector<unsigned char> mft_record(partition_bytes& disk, const mft_place& mft,
                                      std::uint64_t n) {
  if (mft.record_bytes > (UINT64_MAX >> 8U) || mft.at > UINT64_MAX - (n + 1) * mft.record_bytes) {
    return {};
  }
  const std::uint64_t bytes = std::min<std::uint64_t>(mft.record_bytes, RECORD_LIMIT);
  std::vector<unsigned char> record =
      disk.get(mft.at + n * mft.record_bytes, static_cast<std::size_t>(bytes));
  return has(record, 0, "FILE") ? record : std::vector<unsigned char>{};
}

filesystem ntfs_boot_sector(const std::vector<unsigned char>& head) {
  if (head.size() < 512 || !has_magic(head, NTFS_MAGICS)) return filesystem::none;
  return ntfs_bpb(head).record_bytes == 0 ? filesystem::none : filesystem::ntfs;
}

/// NTFS where the boot sector is sound and the MFT's records 0 and 3 are records, as blkid
/// requires; the label from record 3 ($Volume).
filesystem_found probe_ntfs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (ntfs_boot_sector(head) == filesystem::none) return {};
  const mft_place mft = ntfs_bpb(head);
  if (mft_record(disk, mft, 0).empty()) return {};
  std::vector<unsigned char> volume = mft_record(disk, mft, VOLUME_RECORD);
  if (volume.empty()) return {};
  const std::string label = mft.record_bytes >= STRIDE && mft.record_bytes <= RECORD_LIMIT &&
                                    apply_update_sequence(volume)
                                ? without_trailing_spaces(volume_name(volume))
                                : "";
  return identified(filesystem::ntfs, label, hex_upper(le64(head.data() + SERIAL_AT), 16));
}

}  // namespace

const filesystem_format ntfs_format{probe_ntfs, ntfs_boot_sector};
