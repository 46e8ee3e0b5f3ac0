// The fields of an NTFS boot sector and of its backup in the sector past the volume's last.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/ntfs_boot_sector.h"

using namespace ntfs_field;

namespace {

constexpr field_spec BOOT_SECTOR[] = {JUMP,
                                      OEM_ID,
                                      BYTES_PER_SECTOR,
                                      SECTORS_PER_CLUSTER,
                                      RESERVED_SECTORS,
                                      FATS,
                                      ROOT_ENTRIES,
                                      TOTAL_SECTORS_16,
                                      MEDIA,
                                      SECTORS_PER_FAT,
                                      SECTORS_PER_TRACK,
                                      HEADS,
                                      HIDDEN_SECTORS,
                                      TOTAL_SECTORS_32,
                                      DRIVE,
                                      RESERVED_1,
                                      EXTENDED_SIGNATURE,
                                      RESERVED_2,
                                      TOTAL_SECTORS,
                                      MFT_CLUSTER,
                                      MIRROR_CLUSTER,
                                      CLUSTERS_PER_RECORD,
                                      RESERVED_3,
                                      CLUSTERS_PER_INDEX,
                                      RESERVED_4,
                                      SERIAL,
                                      CHECKSUM,
                                      BOOT_SIGNATURE};

/// The cluster size in bytes a boot sector gives; 0 where it gives none NTFS has.
std::uint64_t boot_cluster_bytes(std::span<const unsigned char> boot) {
  const std::uint64_t sector = number_at(boot, BYTES_PER_SECTOR);
  return is_ntfs_sector_size(sector)
             ? sector * ntfs_sectors_per_cluster(number_at(boot, SECTORS_PER_CLUSTER))
             : 0;
}

/// The probe's check of MFT record `n`, named where it fails: a record that cannot be read
/// apart from one that does not begin "FILE".
void check_mft_record(partition_bytes& disk, const mft_place& mft, std::uint64_t n,
                      std::vector<std::string>& failed) {
  const bool failed_before = disk.failed;
  disk.failed = false;
  if (ntfs_mft_record(disk, mft, n).empty()) {
    failed.push_back("MFT record " + std::to_string(n) +
                     (disk.failed ? " could not be read" : " is not a FILE record"));
  }
  disk.failed = disk.failed || failed_before;
}

/// The boot sector at byte `at` of the partition, with the checks of its BPB and of the MFT
/// it places.
void add_boot_sector(partition_bytes& disk, std::span<const unsigned char> boot, std::uint64_t at,
                     const std::string& copy, const field_context& context,
                     std::vector<structure_fields>& out) {
  structure_fields s;
  s.at = context.partition_at + at;
  s.size = NTFS_BOOT_BYTES;
  s.title = "NTFS boot sector" + copy;
  s.fields = decode_fields(BOOT_SECTOR, boot, context);
  if (!std::equal(NTFS_MAGICS[0].bytes.begin(), NTFS_MAGICS[0].bytes.end(),
                  boot.begin() + NTFS_MAGICS[0].offset))
    s.failed_checks.emplace_back("the OEM ID is not NTFS");
  const mft_place mft = ntfs_bpb(boot, s.failed_checks);
  if (mft.record_bytes != 0) {
    check_mft_record(disk, mft, 0, s.failed_checks);
    check_mft_record(disk, mft, NTFS_VOLUME_RECORD, s.failed_checks);
  }
  out.push_back(std::move(s));
}

}  // namespace

std::string ntfs_cluster_size_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  const std::uint64_t sectors = ntfs_sectors_per_cluster(n);
  return n <= 128 || sectors == 0 ? number_text(n)
                                  : number_text(n) + ": " + std::to_string(sectors) + " sectors";
}

std::string ntfs_cluster_field(const field_view& field) {
  const std::uint64_t bytes = boot_cluster_bytes(field.structure);
  const std::uint64_t n = field_number(field);
  return bytes == 0 ? number_text(n) : place_text(n, bytes, field.context);
}

std::string ntfs_record_size_field(const field_view& field) {
  // Signed: a count of clusters, or 2^-n bytes where negative.
  const auto n = static_cast<std::int8_t>(static_cast<std::uint8_t>(field_number(field)));
  const std::uint64_t bytes = ntfs_units_bytes(n, boot_cluster_bytes(field.structure));
  const std::string text =
      std::to_string(n) + " (" + hex_text(static_cast<std::uint8_t>(n), 2) + ")";
  return bytes == 0 ? text : text + ": " + std::to_string(bytes) + " bytes";
}

std::string ntfs_serial_field(const field_view& field) {
  return hex_upper(field_number(field), 16);
}

/// The boot sector, and its backup in the sector past the volume's last, which the partition's
/// last sector holds.
void ntfs_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                     const field_context& context, std::vector<structure_fields>& out) {
  if (head.size() < NTFS_BOOT_BYTES || !has_magic(head, NTFS_MAGICS)) return;
  const std::span<const unsigned char> boot(head.data(), NTFS_BOOT_BYTES);
  add_boot_sector(disk, boot, 0, "", context, out);
  const std::uint64_t sector = number_at(boot, BYTES_PER_SECTOR);
  const std::uint64_t total = number_at(boot, TOTAL_SECTORS);
  if (!is_ntfs_sector_size(sector) || total > UINT64_MAX / sector) return;
  const std::vector<unsigned char> backup = named_structure_bytes(
      disk, total * sector, NTFS_BOOT_BYTES, "NTFS boot sector (backup)", context, out);
  if (!backup.empty()) add_boot_sector(disk, backup, total * sector, " (backup)", context, out);
}
