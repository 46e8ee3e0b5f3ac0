// NTFS: its boot sector at sector 0, named by its OEM ID where its BPB and MFT are sound, with
// the volume serial; the label is the $VOLUME_NAME attribute of the $Volume record (MFT
// record 3).
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"
#include "disk/formats/ntfs_boot_sector.h"

using namespace ntfs_field;

namespace {

/// The FAT fields NTFS keeps at 0.
constexpr field_spec UNUSED[] = {
    RESERVED_SECTORS, FATS, ROOT_ENTRIES, TOTAL_SECTORS_16, SECTORS_PER_FAT, TOTAL_SECTORS_32};

constexpr std::uint32_t VOLUME_NAME = 0x60;
constexpr std::uint32_t END_OF_ATTRIBUTES = 0xFFFFFFFF;
constexpr std::size_t RECORD_LIMIT = 4096;
constexpr std::size_t STRIDE = 512;  // the update sequence guards each 512 bytes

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

}  // namespace

/// A size the boot sector gives as a count of clusters, or as 2^-n bytes where the signed
/// byte is negative.
std::uint64_t ntfs_units_bytes(std::int8_t count, std::uint64_t cluster_bytes) {
  if (count >= 0) return static_cast<std::uint64_t>(count) * cluster_bytes;
  return -count > 31 ? 0 : std::uint64_t{1} << static_cast<unsigned>(-count);
}

/// A cluster's sectors: a power of two up to 128, or 240-249 for 2^(256 - n); 0 for no other.
std::uint64_t ntfs_sectors_per_cluster(std::uint64_t n) {
  if (n >= 240 && n <= 249) return std::uint64_t{1} << (256 - n);
  return n != 0 && n <= 128 && (n & (n - 1)) == 0 ? n : 0;
}

/// A sector size NTFS has: a power of two from 256 to 4096.
bool is_ntfs_sector_size(std::uint64_t n) {
  return n >= 256 && n <= 4096 && (n & (n - 1)) == 0;
}

/// The BPB checked as blkid checks it: a sector size that is a power of two from 256 to 4096,
/// a cluster size it allows, the FAT fields NTFS leaves unused at 0, an MFT record size of a
/// power of two clusters up to 64 or 2^-n bytes, and the MFT and its mirror inside the volume.
/// Each check that fails is added to `failed`.
mft_place ntfs_bpb(std::span<const unsigned char> b, std::vector<std::string>& failed) {
  const std::size_t failed_before = failed.size();
  if (b.size() < NTFS_BOOT_BYTES) {
    failed.emplace_back("the boot sector is cut short");
    return {};
  }
  const std::uint64_t sector_bytes = number_at(b, BYTES_PER_SECTOR);
  const std::uint64_t per_cluster = ntfs_sectors_per_cluster(number_at(b, SECTORS_PER_CLUSTER));
  if (!is_ntfs_sector_size(sector_bytes))
    failed.emplace_back("bytes per sector is not a power of two from 256 to 4096");
  if (per_cluster == 0) failed.emplace_back("sectors per cluster is not a count NTFS has");
  if (std::any_of(std::begin(UNUSED), std::end(UNUSED),
                  [b](const field_spec& spec) { return number_at(b, spec) != 0; }))
    failed.emplace_back("a field that NTFS leaves unused is not 0");
  const std::uint64_t per_record = number_at(b, CLUSTERS_PER_RECORD);
  const bool in_bytes = per_record >= 0xE1 && per_record <= 0xF7;
  const bool in_clusters = per_record <= 64 && ntfs_sectors_per_cluster(per_record) != 0;
  if (!in_bytes && !in_clusters) failed.emplace_back("the MFT record size is not one NTFS has");
  if (failed.size() != failed_before || per_cluster == 0) return {};
  const std::uint64_t cluster_bytes = per_cluster * sector_bytes;
  const std::uint64_t clusters = number_at(b, TOTAL_SECTORS) / per_cluster;
  const std::uint64_t mft = number_at(b, MFT_CLUSTER);
  if (mft > clusters || number_at(b, MIRROR_CLUSTER) > clusters ||
      mft > UINT64_MAX / cluster_bytes) {
    failed.emplace_back("the MFT or its mirror lies past the volume's end");
    return {};
  }
  return {mft * cluster_bytes,
          ntfs_units_bytes(static_cast<std::int8_t>(static_cast<std::uint8_t>(per_record)),
                           cluster_bytes)};
}

/// MFT record `n` (at most its first RECORD_LIMIT bytes); empty where it cannot be read or
/// does not begin "FILE".
std::vector<unsigned char> ntfs_mft_record(partition_bytes& disk, const mft_place& mft,
                                           std::uint64_t n) {
  if (mft.record_bytes > (UINT64_MAX >> 8U) || mft.at > UINT64_MAX - (n + 1) * mft.record_bytes) {
    return {};
  }
  const std::uint64_t bytes = std::min<std::uint64_t>(mft.record_bytes, RECORD_LIMIT);
  std::vector<unsigned char> record =
      disk.get(mft.at + n * mft.record_bytes, static_cast<std::size_t>(bytes));
  return has(record, 0, "FILE") ? record : std::vector<unsigned char>{};
}

namespace {

filesystem ntfs_boot_sector(const std::vector<unsigned char>& head) {
  if (head.size() < NTFS_BOOT_BYTES || !has_magic(head, NTFS_MAGICS)) return filesystem::none;
  std::vector<std::string> failed;
  return ntfs_bpb(head, failed).record_bytes == 0 ? filesystem::none : filesystem::ntfs;
}

/// NTFS where the boot sector is sound and the MFT's records 0 and 3 are records, as blkid
/// requires; the label from record 3 ($Volume).
filesystem_found probe_ntfs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (ntfs_boot_sector(head) == filesystem::none) return {};
  std::vector<std::string> failed;
  const mft_place mft = ntfs_bpb(head, failed);
  if (ntfs_mft_record(disk, mft, 0).empty()) return {};
  std::vector<unsigned char> volume = ntfs_mft_record(disk, mft, NTFS_VOLUME_RECORD);
  if (volume.empty()) return {};
  const std::string label = mft.record_bytes >= STRIDE && mft.record_bytes <= RECORD_LIMIT &&
                                    apply_update_sequence(volume)
                                ? without_trailing_spaces(volume_name(volume))
                                : "";
  return identified(filesystem::ntfs, label, hex_upper(number_at(head, SERIAL), 16));
}

}  // namespace

const filesystem_format ntfs_format{probe_ntfs, ntfs_boot_sector, ntfs_structures};
