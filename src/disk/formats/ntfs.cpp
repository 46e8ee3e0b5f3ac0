// NTFS: its boot sector at sector 0, named by its OEM ID where its BPB and MFT are sound, with
// the volume serial; the label is the $VOLUME_NAME attribute of the $Volume record (MFT
// record 3).
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace {

std::string cluster_size_field(const field_view& field);
std::string ntfs_cluster_field(const field_view& field);
std::string record_size_field(const field_view& field);
std::string ntfs_serial_field(const field_view& field);

constexpr field_spec JUMP{0, 3, "jump", bytes_field};
constexpr field_spec OEM_ID{3, 8, "OEM ID", text_field};
constexpr field_spec BYTES_PER_SECTOR{11, 2, "bytes per sector", decimal_field};
constexpr field_spec SECTORS_PER_CLUSTER{13, 1, "sectors per cluster", cluster_size_field};
constexpr field_spec RESERVED_SECTORS{14, 2, "reserved sectors", decimal_field};
constexpr field_spec FATS{16, 1, "number of FATs", decimal_field};
constexpr field_spec ROOT_ENTRIES{17, 2, "root directory entries", decimal_field};
constexpr field_spec TOTAL_SECTORS_16{19, 2, "total sectors (16-bit)", decimal_field};
constexpr field_spec MEDIA{21, 1, "media descriptor", hex_field};
constexpr field_spec SECTORS_PER_FAT{22, 2, "sectors per FAT", decimal_field};
constexpr field_spec SECTORS_PER_TRACK{24, 2, "sectors per track", decimal_field};
constexpr field_spec HEADS{26, 2, "heads", decimal_field};
constexpr field_spec HIDDEN_SECTORS{28, 4, "hidden sectors", decimal_field};
constexpr field_spec TOTAL_SECTORS_32{32, 4, "total sectors (32-bit)", decimal_field};
constexpr field_spec DRIVE{36, 1, "drive number", hex_field};
constexpr field_spec RESERVED_1{37, 1, "reserved", hex_field};
constexpr field_spec EXTENDED_SIGNATURE{38, 1, "extended boot signature", hex_field};
constexpr field_spec RESERVED_2{39, 1, "reserved", hex_field};
constexpr field_spec TOTAL_SECTORS{40, 8, "total sectors", decimal_field};
constexpr field_spec MFT_CLUSTER{48, 8, "MFT cluster", ntfs_cluster_field};
constexpr field_spec MIRROR_CLUSTER{56, 8, "MFT mirror cluster", ntfs_cluster_field};
constexpr field_spec CLUSTERS_PER_RECORD{64, 1, "clusters per MFT record", record_size_field};
constexpr field_spec RESERVED_3{65, 3, "reserved", bytes_field};
constexpr field_spec CLUSTERS_PER_INDEX{68, 1, "clusters per index record", record_size_field};
constexpr field_spec RESERVED_4{69, 3, "reserved", bytes_field};
constexpr field_spec SERIAL{72, 8, "volume serial", ntfs_serial_field};
constexpr field_spec CHECKSUM{80, 4, "checksum", hex_field};
constexpr field_spec BOOT_SIGNATURE{510, 2, "boot signature", boot_signature_field};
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
/// The FAT fields NTFS keeps at 0.
constexpr field_spec UNUSED[] = {
    RESERVED_SECTORS, FATS, ROOT_ENTRIES, TOTAL_SECTORS_16, SECTORS_PER_FAT, TOTAL_SECTORS_32};

constexpr magic NTFS_MAGICS[] = {{OEM_ID.offset, "NTFS    "}};
constexpr std::size_t BOOT_BYTES = 512;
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
std::uint64_t sectors_per_cluster(std::uint64_t n) {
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
  if (b.size() < BOOT_BYTES) {
    failed.emplace_back("the boot sector is cut short");
    return {};
  }
  const std::uint64_t sector_bytes = number_at(b, BYTES_PER_SECTOR);
  const std::uint64_t per_cluster = sectors_per_cluster(number_at(b, SECTORS_PER_CLUSTER));
  if (!is_ntfs_sector_size(sector_bytes))
    failed.emplace_back("bytes per sector is not a power of two from 256 to 4096");
  if (per_cluster == 0) failed.emplace_back("sectors per cluster is not a count NTFS has");
  if (std::any_of(std::begin(UNUSED), std::end(UNUSED),
                  [b](const field_spec& spec) { return number_at(b, spec) != 0; }))
    failed.emplace_back("a field that NTFS leaves unused is not 0");
  const std::uint64_t per_record = number_at(b, CLUSTERS_PER_RECORD);
  const bool in_bytes = per_record >= 0xE1 && per_record <= 0xF7;
  const bool in_clusters = per_record <= 64 && sectors_per_cluster(per_record) != 0;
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
  return {
      mft * cluster_bytes,
      units_bytes(static_cast<std::int8_t>(static_cast<std::uint8_t>(per_record)), cluster_bytes)};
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
  if (head.size() < BOOT_BYTES || !has_magic(head, NTFS_MAGICS)) return filesystem::none;
  std::vector<std::string> failed;
  return ntfs_bpb(head, failed).record_bytes == 0 ? filesystem::none : filesystem::ntfs;
}

/// NTFS where the boot sector is sound and the MFT's records 0 and 3 are records, as blkid
/// requires; the label from record 3 ($Volume).
filesystem_found probe_ntfs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (ntfs_boot_sector(head) == filesystem::none) return {};
  std::vector<std::string> failed;
  const mft_place mft = ntfs_bpb(head, failed);
  if (mft_record(disk, mft, 0).empty()) return {};
  std::vector<unsigned char> volume = mft_record(disk, mft, VOLUME_RECORD);
  if (volume.empty()) return {};
  const std::string label = mft.record_bytes >= STRIDE && mft.record_bytes <= RECORD_LIMIT &&
                                    apply_update_sequence(volume)
                                ? without_trailing_spaces(volume_name(volume))
                                : "";
  return identified(filesystem::ntfs, label, hex_upper(number_at(head, SERIAL), 16));
}

/// The cluster size in bytes a boot sector gives; 0 where it gives none NTFS has.
std::uint64_t boot_cluster_bytes(std::span<const unsigned char> boot) {
  const std::uint64_t sector = number_at(boot, BYTES_PER_SECTOR);
  return is_ntfs_sector_size(sector)
             ? sector * sectors_per_cluster(number_at(boot, SECTORS_PER_CLUSTER))
             : 0;
}

std::string cluster_size_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  const std::uint64_t sectors = sectors_per_cluster(n);
  return n <= 128 || sectors == 0 ? number_text(n)
                                  : number_text(n) + ": " + std::to_string(sectors) + " sectors";
}

std::string ntfs_cluster_field(const field_view& field) {
  const std::uint64_t bytes = boot_cluster_bytes(field.structure);
  const std::uint64_t n = field_number(field);
  return bytes == 0 ? number_text(n) : place_text(n, bytes, field.context);
}

std::string record_size_field(const field_view& field) {
  // Signed: a count of clusters, or 2^-n bytes where negative.
  const auto n = static_cast<std::int8_t>(static_cast<std::uint8_t>(field_number(field)));
  const std::uint64_t bytes = units_bytes(n, boot_cluster_bytes(field.structure));
  const std::string text =
      std::to_string(n) + " (" + hex_text(static_cast<std::uint8_t>(n), 2) + ")";
  return bytes == 0 ? text : text + ": " + std::to_string(bytes) + " bytes";
}

std::string ntfs_serial_field(const field_view& field) {
  return hex_upper(field_number(field), 16);
}

/// The probe's check of MFT record `n`, named where it fails: a record that cannot be read
/// apart from one that does not begin "FILE".
void check_mft_record(partition_bytes& disk, const mft_place& mft, std::uint64_t n,
                      std::vector<std::string>& failed) {
  const bool failed_before = disk.failed;
  disk.failed = false;
  if (mft_record(disk, mft, n).empty()) {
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
  s.size = BOOT_BYTES;
  s.title = "NTFS boot sector" + copy;
  s.fields = decode_fields(BOOT_SECTOR, boot, context);
  if (!std::equal(NTFS_MAGICS[0].bytes.begin(), NTFS_MAGICS[0].bytes.end(),
                  boot.begin() + NTFS_MAGICS[0].offset))
    s.failed_checks.emplace_back("the OEM ID is not NTFS");
  const mft_place mft = ntfs_bpb(boot, s.failed_checks);
  if (mft.record_bytes != 0) {
    check_mft_record(disk, mft, 0, s.failed_checks);
    check_mft_record(disk, mft, VOLUME_RECORD, s.failed_checks);
  }
  out.push_back(std::move(s));
}

/// The boot sector, and its backup in the sector past the volume's last, which the partition's
/// last sector holds.
void ntfs_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                     const field_context& context, std::vector<structure_fields>& out) {
  if (head.size() < BOOT_BYTES || !has_magic(head, NTFS_MAGICS)) return;
  const std::span<const unsigned char> boot(head.data(), BOOT_BYTES);
  add_boot_sector(disk, boot, 0, "", context, out);
  const std::uint64_t sector = number_at(boot, BYTES_PER_SECTOR);
  const std::uint64_t total = number_at(boot, TOTAL_SECTORS);
  if (!is_ntfs_sector_size(sector) || total > UINT64_MAX / sector) return;
  const std::vector<unsigned char> backup = named_structure_bytes(
      disk, total * sector, BOOT_BYTES, "NTFS boot sector (backup)", context, out);
  if (!backup.empty()) add_boot_sector(disk, backup, total * sector, " (backup)", context, out);
}

}  // namespace

const filesystem_format ntfs_format{probe_ntfs, ntfs_boot_sector, ntfs_structures};
