// exFAT: a boot sector at sector 0, its label an entry of the root directory (in UTF-16), its
// volume serial in the boot sector. The boot region (boot sector, 10 more sectors and a sector
// of checksums) is kept twice: the backup starts at sector 12.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/cluster_chain.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace {

// Declared ahead because the entries below hold these functions' addresses, and some of the
// functions read entries such as SECTOR_SHIFT and HEAP_OFFSET through shifts and number_at.
std::string zero_field(const field_view& field);
std::string exfat_sector_field(const field_view& field);
std::string exfat_cluster_field(const field_view& field);
std::string revision_field(const field_view& field);
std::string volume_flags_field(const field_view& field);
std::string sector_shift_field(const field_view& field);
std::string cluster_shift_field(const field_view& field);
std::string percent_field(const field_view& field);

constexpr field_spec JUMP{0, 3, "jump", bytes_field};
constexpr field_spec NAME{3, 8, "filesystem name", text_field};
// 11 + 53 = 64, so the range ends exactly where the partition offset starts.
constexpr field_spec MUST_BE_ZERO{11, 53, "must be zero", zero_field};
constexpr field_spec PARTITION_OFFSET{64, 8, "partition offset", decimal_field};
constexpr field_spec VOLUME_LENGTH{72, 8, "volume length (sectors)", decimal_field};
constexpr field_spec FAT_OFFSET{80, 4, "FAT offset", exfat_sector_field};
constexpr field_spec FAT_LENGTH{84, 4, "FAT length (sectors)", decimal_field};
constexpr field_spec HEAP_OFFSET{88, 4, "cluster heap offset", exfat_sector_field};
constexpr field_spec CLUSTER_COUNT{92, 4, "cluster count", decimal_field};
constexpr field_spec ROOT_CLUSTER{96, 4, "root directory cluster", exfat_cluster_field};
constexpr field_spec SERIAL{100, 4, "volume serial", volume_serial_field};
constexpr field_spec REVISION{104, 2, "filesystem revision", revision_field};
// Besides its row in the table, this entry tells boot_checksum which two bytes to leave out, as
// PERCENT_IN_USE does for a third.
constexpr field_spec VOLUME_FLAGS{106, 2, "volume flags", volume_flags_field};
constexpr field_spec SECTOR_SHIFT{108, 1, "bytes per sector shift", sector_shift_field};
constexpr field_spec CLUSTER_SHIFT{109, 1, "sectors per cluster shift", cluster_shift_field};
constexpr field_spec FATS{110, 1, "number of FATs", decimal_field};
constexpr field_spec DRIVE{111, 1, "drive select", hex_field};
constexpr field_spec PERCENT_IN_USE{112, 1, "percent in use", percent_field};
constexpr field_spec RESERVED{113, 7, "reserved", bytes_field};
constexpr field_spec BOOT_SIGNATURE{510, 2, "boot signature", boot_signature_field};
// Rows in on-disk order. Bytes 120 to 509 have no row, so nothing is shown for them.
constexpr field_spec BOOT_SECTOR[] = {
    JUMP,       NAME,       MUST_BE_ZERO,   PARTITION_OFFSET, VOLUME_LENGTH,
    FAT_OFFSET, FAT_LENGTH, HEAP_OFFSET,    CLUSTER_COUNT,    ROOT_CLUSTER,
    SERIAL,     REVISION,   VOLUME_FLAGS,   SECTOR_SHIFT,     CLUSTER_SHIFT,
    FATS,       DRIVE,      PERCENT_IN_USE, RESERVED,         BOOT_SIGNATURE};

constexpr field_spec CHECKSUM{0, 4, "boot region checksum", hex_field};
// Kept to one entry: add_checksum_sector overwrites the value of the first decoded line with its
// verdict.
constexpr field_spec CHECKSUM_SECTOR[] = {CHECKSUM};

// The name fills its 8-byte field, so the three trailing spaces are part of the match.
constexpr magic EXFAT_MAGICS[] = {{NAME.offset, "EXFAT   "}};
// The fields lie in the first 512 bytes even where the volume's sectors are larger, so this is not
// the sector size.
constexpr std::size_t BOOT_BYTES = 512;
// Counted in the volume's own sectors, so its byte depends on the shift: 12 << 9 is 6144, 12 << 12
// is 49152.
constexpr std::uint64_t BACKUP_SECTOR = 12;
constexpr std::uint64_t CHECKSUM_SECTOR_INDEX = 11;  ///< of each boot region
constexpr std::size_t ENTRY_BYTES = 32;
// Bit 0x80 marks an entry in use. A deleted label has type 0x03 and does not match.
constexpr unsigned char LABEL_ENTRY = 0x83;

/// The boot sector's shifts, where they give a sector of 512 to 4096 bytes and a cluster of
/// at most 32 MiB; 0 for the sector shift where not.
struct exfat_shifts {
  // Zero doubles as the sign of unusable shifts, as a valid value is 9 to 12. Callers must test it
  // before they shift by either member.
  unsigned sector = 0;
  // Zero is valid here and means one sector per cluster, so this member cannot tell good shifts
  // from bad ones.
  unsigned cluster = 0;
};

exfat_shifts shifts(std::span<const unsigned char> boot) {
  const auto sector = static_cast<unsigned>(number_at(boot, SECTOR_SHIFT));
  const auto cluster = static_cast<unsigned>(number_at(boot, CLUSTER_SHIFT));
  // The sector shift is bounded first, which keeps the unsigned 25 - sector from wrapping. The sum
  // may reach 25, and 2^25 bytes is 32 MiB: 512-byte sectors allow a cluster shift up to 16,
  // 4096-byte sectors up to 13.
  if (sector < 9 || sector > 12 || cluster > 25 - sector) return {};
  return {sector, cluster};
}

/// The checks of a boot sector, each named where it fails.
std::vector<std::string> failed_checks(std::span<const unsigned char> boot) {
  std::vector<std::string> failed;
  // Returns alone, because the checks below read fixed offsets within these 512 bytes.
  if (boot.size() < BOOT_BYTES) return {"the boot sector is cut short"};
  const std::string_view name = EXFAT_MAGICS[0].bytes;
  if (!std::equal(name.begin(), name.end(), boot.begin() + EXFAT_MAGICS[0].offset))
    failed.emplace_back("there is no EXFAT name");
  const std::uint64_t sector = number_at(boot, SECTOR_SHIFT);
  // shifts gives the same zero for a bad sector size and for too large a cluster. With the sector
  // range tested first, the zero that the next branch sees can come from the cluster size alone.
  if (sector < 9 || sector > 12)
    failed.emplace_back("the bytes per sector shift is not 9 to 12");
  else if (shifts(boot).sector == 0)
    failed.emplace_back("the cluster size is past 32 MiB");
  const std::uint64_t fats = number_at(boot, FATS);
  // Any failure listed in this function makes exfat_boot_sector refuse the volume, so a check
  // added here also narrows what is identified as exFAT.
  if (fats != 1 && fats != 2) failed.emplace_back("the number of FATs is not 1 or 2");
  return failed;
}

std::string zero_field(const field_view& field) {
  const unsigned char* b = field.bytes();
  return std::all_of(b, b + field.spec.size, [](unsigned char c) { return c == 0; })
             ? "all zero"
             : "not all zero";
}

// The sector size comes from another field of the same boot sector. With 512-byte sectors, sector
// 128 lies at byte 65536; where the shifts are unusable the bare number is shown, since no place
// can be worked out.
std::string exfat_sector_field(const field_view& field) {
  const exfat_shifts s = shifts(field.structure);
  const std::uint64_t n = field_number(field);
  return s.sector == 0 ? number_text(n)
                       : place_text(n, std::uint64_t{1} << s.sector, field.context);
}

std::string exfat_cluster_field(const field_view& field) {
  const exfat_shifts s = shifts(field.structure);
  const std::uint64_t n = field_number(field);
  // Clusters count from 2, so 0 and 1 have no place in the heap, and n - 2 would wrap for them.
  if (s.sector == 0 || n < 2) return number_text(n);
  // 32-bit sector and cluster numbers of at most 2^12 and 2^25 bytes: no overflow.
  const std::uint64_t heap = number_at(field.structure, HEAP_OFFSET) << s.sector;
  // With 512-byte sectors, 8 sectors per cluster and a heap at sector 4096, cluster 5 lies at
  // 2097152 + (3 << 12) = 2109440.
  return place_at_text(n, heap + ((n - 2) << (s.sector + s.cluster)), field.context);
}

std::string revision_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  // The high byte is the major number and the low byte the minor, padded to two digits: 0x0100
  // gives 1.00 and 0x010A gives 1.10.
  const std::uint64_t minor = n & 0xFFU;
  return std::to_string(n >> 8U) + (minor < 10 ? ".0" : ".") + std::to_string(minor);
}

std::string volume_flags_field(const field_view& field) {
  static constexpr flag_name NAMES[] = {
      {0x1, "second FAT active"}, {0x2, "dirty"}, {0x4, "media failure"}, {0x8, "clear to zero"}};
  return flags_text(field_number(field), NAMES);
}

std::string sector_shift_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  // A damaged byte can hold up to 255, and a shift by 64 or more is undefined, so sizes are
  // spelled out below 32 alone. A shift of 9 gives "9 (512 bytes)".
  return n < 32 ? std::to_string(n) + " (" + std::to_string(std::uint64_t{1} << n) + " bytes)"
                : std::to_string(n);
}

std::string cluster_shift_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  // The same bound as for the sector shift. It limits the display; whether the cluster size is
  // allowed is for failed_checks to say.
  if (n >= 32) return std::to_string(n);
  return std::to_string(n) +
         (n == 0 ? " (1 sector)" : " (" + std::to_string(std::uint64_t{1} << n) + " sectors)");
}

std::string percent_field(const field_view& field) {
  const std::uint64_t n = field_number(field);
  return n == 0xFF ? "0xff (unknown)" : std::to_string(n) + "%";
}

/// The checksum of a boot region's first 11 sectors, less the flags and percent in use.
std::uint32_t boot_checksum(const std::vector<unsigned char>& region) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < region.size(); ++i) {
    // These three bytes, 106, 107 and 112, change while the volume is in use, so the checksum
    // leaves them out. The index counts from the region's start, which means bytes at the same
    // offsets in later sectors are still summed.
    if (i == VOLUME_FLAGS.offset || i == VOLUME_FLAGS.offset + 1 || i == PERCENT_IN_USE.offset)
      continue;
    // Rotates the sum right by one bit, then adds the byte modulo 2^32. From a sum of 3 and a byte
    // of 5: the low bit moves to the top, 3 >> 1 is 1, and the result is 0x80000006.
    sum = ((sum & 1U) != 0 ? 0x80000000U : 0U) + (sum >> 1U) + region[i];
  }
  return sum;
}

/// The checksum sector that ends the boot region at byte `at`, of `sector` bytes each: its
/// verdict over the sectors before it, where they can be read.
void add_checksum_sector(partition_bytes& disk, std::uint64_t at, std::size_t sector,
                         const std::string& copy, const field_context& context,
                         std::vector<structure_fields>& out) {
  const std::string title = "exFAT boot checksum sector" + copy;
  // With 512-byte sectors this is 5632 bytes into the region, so byte 5632 for the main region and
  // 6144 + 5632 = 11776 for the backup.
  const std::uint64_t sums_at = at + CHECKSUM_SECTOR_INDEX * sector;
  const std::vector<unsigned char> sums =
      named_structure_bytes(disk, sums_at, static_cast<std::uint32_t>(sector), title, context, out);
  if (sums.empty()) return;
  structure_fields c;
  c.at = context.partition_at + sums_at;
  c.size = static_cast<std::uint32_t>(sector);
  c.title = title;
  c.fields = decode_fields(CHECKSUM_SECTOR, sums, context);
  // The sector's first word is the reference, both for the sum computed below and for the repeats
  // after it.
  const std::uint32_t stored = le32(sums.data());
  // Reads the boot sector and the ten after it in one piece: 5632 bytes with 512-byte sectors,
  // 45056 with 4096-byte ones.
  const std::vector<unsigned char> summed = disk.get(at, CHECKSUM_SECTOR_INDEX * sector);
  // Replaces the plain number that decode_fields wrote with the outcome of the comparison.
  c.fields.front().value =
      summed.empty()
          ? hex_text(stored, 8) + " (not checked: the sectors before it could not be read)"
          : checksum_text(stored, boot_checksum(summed), 8);
  // Sectors that could not be read count as unchecked, not as a failure; the text of the field
  // says so.
  if (!summed.empty() && boot_checksum(summed) != stored)
    c.failed_checks.emplace_back("the boot region checksum does not match");
  // Starts at the second word, since the first is the reference: 127 words to compare in a
  // 512-byte sector. One differing word is enough for the report, so the loop ends there.
  for (std::size_t i = 4; i < sector; i += 4) {
    if (le32(sums.data() + i) == stored) continue;
    c.failed_checks.emplace_back("the checksum is not repeated through the sector");
    break;
  }
  out.push_back(std::move(c));
}

/// The boot sector at byte `at` of the partition, and its region's checksum sector.
void add_region(partition_bytes& disk, std::span<const unsigned char> boot, std::uint64_t at,
                const std::string& copy, const field_context& context,
                std::vector<structure_fields>& out) {
  structure_fields s;
  s.at = context.partition_at + at;
  s.size = BOOT_BYTES;
  s.title = "exFAT boot sector" + copy;
  s.fields = decode_fields(BOOT_SECTOR, boot, context);
  s.failed_checks = failed_checks(boot);
  // Pushed before the checksum sector is looked for, so the list keeps the order on disk.
  out.push_back(std::move(s));
  const exfat_shifts sh = shifts(boot);
  // Where the checksum sector lies depends on the sector size, so it is skipped when the shifts
  // are unusable. The backup is judged by its own shifts, not by those of the main boot sector.
  if (sh.sector != 0)
    add_checksum_sector(disk, at, std::size_t{1} << sh.sector, copy, context, out);
}

void exfat_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                      const field_context& context, std::vector<structure_fields>& out) {
  // Asks for the name alone, so a boot sector that fails other checks is still listed with its
  // failures, though probe_exfat would not identify it.
  if (head.size() < BOOT_BYTES || !has_magic(head, EXFAT_MAGICS)) return;
  const std::span<const unsigned char> boot(head.data(), BOOT_BYTES);
  add_region(disk, boot, 0, "", context, out);
  const unsigned sector = shifts(boot).sector;
  // The backup is found through the main boot sector's sector size. When that is unusable, the
  // search ends with what is already listed.
  if (sector == 0) return;
  const std::uint64_t backup = BACKUP_SECTOR << sector;
  const std::vector<unsigned char> copy =
      named_structure_bytes(disk, backup, BOOT_BYTES, "exFAT boot sector (backup)", context, out);
  // The backup is added even without the EXFAT name, which failed_checks then reports.
  if (!copy.empty()) add_region(disk, copy, backup, " (backup)", context, out);
}

/// The root directory's first in-use volume-label entry, through its cluster chain; entries
/// not in use (type below 0x80) are passed over.
std::string exfat_label(partition_bytes& disk, const std::vector<unsigned char>& head) {
  // Relies on probe_exfat having run exfat_boot_sector first: valid shifts and at least 512 bytes
  // of head are taken for granted here.
  const exfat_shifts s = shifts(head);
  // exFAT uses all 32 bits of a link, hence the full mask. Links from 0xFFFFFFF7 up, the
  // bad-cluster and end-of-chain marks, are above the last cluster and stop the chain.
  const cluster_layout layout{number_at(head, FAT_OFFSET) << s.sector,
                              number_at(head, HEAP_OFFSET) << s.sector,
                              std::uint64_t{1} << (s.sector + s.cluster), 0xFFFFFFFF, 0xFFFFFFF6};
  const std::vector<unsigned char> entries =
      read_chain(disk, layout, static_cast<std::uint32_t>(number_at(head, ROOT_CLUSTER)));
  // The bound takes whole entries, so a partial one at the end of a short read is not touched. The
  // chain's limit of 65536 bytes makes this at most 2048 entries.
  for (std::size_t e = 0; e + ENTRY_BYTES <= entries.size(); e += ENTRY_BYTES) {
    if (entries[e] == 0x00) break;  // the end of the directory
    if (entries[e] != LABEL_ENTRY) continue;
    // The second byte counts UTF-16 units. Capping it at 11 keeps a damaged count within the
    // entry: 2 + 22 bytes of 32.
    const std::size_t units = std::min<std::size_t>(entries[e + 1], 11);
    return without_trailing_spaces(utf8_of_utf16le(entries.data() + e + 2, units));
  }
  return "";
}

/// exFAT where the name is there and the boot sector's own checks pass.
filesystem exfat_boot_sector(const std::vector<unsigned char>& head) {
  // The length is tested before the checks. The result is a kind and not a bool, which lets the
  // function also stand in the format's second slot.
  return head.size() >= BOOT_BYTES && failed_checks(head).empty() ? filesystem::exfat
                                                                  : filesystem::none;
}

filesystem_found probe_exfat(partition_bytes& disk, const std::vector<unsigned char>& head) {
  // Must come before exfat_label, which shifts by the boot sector's values without testing them
  // again.
  if (exfat_boot_sector(head) == filesystem::none) return {};
  return identified(filesystem::exfat, exfat_label(disk, head), serial_at(head, SERIAL.offset));
}

}  // namespace

const filesystem_format exfat_format{probe_exfat, exfat_boot_sector, exfat_structures};
