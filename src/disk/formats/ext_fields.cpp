// The ext2/3/4 superblock field by field, with the names dumpe2fs gives its features, and the
// checks a copy can fail: a block size past any ext's, and the crc32c of metadata_csum.
#include "disk/formats/ext_fields.h"

#include <algorithm>
#include <iterator>

#include "disk/crc32.h"
#include "disk/formats/ext_names.h"

namespace {

// Without this feature the checksum field is shown but not verified, and the checksum type is not
// judged.
constexpr std::uint32_t RO_COMPAT_METADATA_CSUM = 0x400;
constexpr std::uint32_t CHECKSUM_TYPE_CRC32C = 1;
/// Each count of blocks keeps its high half this far on, where the 64bit feature is on.
constexpr std::uint32_t HIGH_HALF_AFTER = EXT_BLOCKS_COUNT_HI.offset - EXT_BLOCKS_COUNT.offset;

// Every use of a high half asks this first; without the feature those bytes are not part of the
// counts.
bool is_64bit(std::span<const unsigned char> superblock) {
  return (ext_number(superblock, EXT_FEATURE_INCOMPAT) & EXT_INCOMPAT_64BIT) != 0;
}

// Declared ahead because the two entries below hold these functions' addresses and are themselves
// read by the code further down.
std::string checksum_type_field(const field_view& field);
std::string checksum_field(const field_view& field);
constexpr field_spec CHECKSUM_TYPE{0x175, 1, "checksum type", checksum_type_field};
// The last 4 bytes of the 1024-byte superblock, so its offset, 1020, is also the length that the
// checksum covers.
constexpr field_spec CHECKSUM{0x3FC, 4, "checksum", checksum_field};

// Declared here for checksum_field, which calls both before they are defined.
std::uint32_t stored_checksum(std::span<const unsigned char> superblock);
std::uint32_t computed_checksum(std::span<const unsigned char> superblock);

// The high bytes of the times (after 2106), entries of the table as well.
constexpr field_spec WRITE_TIME_HI{0x274, 1, "last write time, high 8 bits", decimal_field};
// These are named objects and not plain rows because ext_time_field takes a reference to one as
// its template argument. Each main time field is thereby bound to its high byte when the table is
// built.
constexpr field_spec MOUNT_TIME_HI{0x275, 1, "last mount time, high 8 bits", decimal_field};
constexpr field_spec MKFS_TIME_HI{0x276, 1, "filesystem created, high 8 bits", decimal_field};
constexpr field_spec CHECK_TIME_HI{0x277, 1, "last checked, high 8 bits", decimal_field};
constexpr field_spec FIRST_ERROR_TIME_HI{0x278, 1, "first error time, high 8 bits", decimal_field};
constexpr field_spec LAST_ERROR_TIME_HI{0x279, 1, "last error time, high 8 bits", decimal_field};

/// A time in seconds, with its high byte further on.
template <const field_spec& HIGH_BYTE>
std::string ext_time_field(const field_view& field) {
  // The shift binds tighter than the |, so the high byte lands in bits 32 to 39 above the field's
  // own 32. A high byte of 1 over a zero field is 4294967296 seconds, in February 2106.
  return unix_time_text(field_number(field) | ext_number(field.structure, HIGH_BYTE) << 32U);
}

std::string signed16_field(const field_view& field) {
  // The cast reads the same 16 bits as signed: 0xFFFF becomes -1. The raw value stays beside it in
  // hex.
  const auto n = static_cast<std::int16_t>(field_number(field));
  return std::to_string(n) + " (" + hex_text(field_number(field), 4) + ")";
}

// The bits are read independently, so combinations are spelled out: 0 gives "0 (not clean)", 3
// gives "3 (clean with errors)" and 4 gives "4 (not clean, orphans being recovered)".
std::string state_field(const field_view& field) {
  const std::uint64_t state = field_number(field);
  std::string text = (state & 0x1U) != 0 ? "clean" : "not clean";
  if ((state & 0x2U) != 0) text += " with errors";
  if ((state & 0x4U) != 0) text += ", orphans being recovered";
  return std::to_string(state) + " (" + text + ")";
}

std::string errors_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_ERRORS_NAMES);
}
std::string creator_os_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_CREATOR_OS_NAMES);
}
std::string revision_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_REVISION_NAMES);
}
std::string hash_version_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_HASH_NAMES);
}
std::string journal_backup_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_JOURNAL_BACKUP_NAMES);
}
std::string checksum_type_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_CHECKSUM_TYPE_NAMES);
}
std::string encoding_field(const field_view& field) {
  return named_value_text(field_number(field), EXT_ENCODING_NAMES);
}
std::string flags_field(const field_view& field) {
  return flags_text(field_number(field), EXT_FLAG_NAMES);
}

/// The journalling mode is a two-bit value among the options' bits, named first as dumpe2fs
/// names it.
std::string mount_options_field(const field_view& field) {
  const std::uint64_t options = field_number(field);
  const std::uint64_t mode = options & EXT_JOURNAL_MODE_MASK;
  // The mode's bits are cleared first, so flags_text does not take them for options of their own.
  std::string rest = flags_text(options & ~EXT_JOURNAL_MODE_MASK, EXT_MOUNT_OPTION_NAMES);
  const auto* const named =
      std::find_if(std::begin(EXT_JOURNAL_MODE_NAMES), std::end(EXT_JOURNAL_MODE_NAMES),
                   [mode](const value_name& name) { return name.value == mode; });
  // A mode without a name in the list adds nothing, and the other options stand alone.
  if (named == std::end(EXT_JOURNAL_MODE_NAMES)) return rest;
  // The comparison with "none" keeps a lone mode from being followed by a meaningless ", none".
  return std::string(named->name) + (rest == "none" ? "" : ", " + rest);
}

std::string groups_per_flex_field(const field_view& field) {
  const std::uint64_t log = field_number(field);
  // The field is one byte and may hold up to 255, while a shift by 64 or more is undefined. A
  // usual value of 4 gives "4 (16 groups)".
  if (log >= 32) return std::to_string(log) + " (out of range)";
  return std::to_string(log) + " (" + std::to_string(std::uint64_t{1} << log) + " groups)";
}

std::string checksum_field(const field_view& field) {
  // The feature is read from elsewhere in the same superblock. Without it a difference would mean
  // nothing, so the stored value is shown with a note and no comparison is made.
  if ((ext_number(field.structure, EXT_FEATURE_RO_COMPAT) & RO_COMPAT_METADATA_CSUM) == 0)
    return hex_text(field_number(field), 8) + " (not checked: no metadata_csum)";
  return checksum_text(stored_checksum(field.structure), computed_checksum(field.structure), 8);
}

// Rows in order of offset, with the entries that other code reads placed among them by name. The
// rows for the high halves of the block counts are listed unconditionally, and
// ext_superblock_fields takes them out again where they do not apply.
constexpr field_spec EXT_TABLE[] = {
    {0x00, 4, "inode count", decimal_field},
    EXT_BLOCKS_COUNT,
    {0x08, 4, "reserved block count", ext_blocks_field},
    {0x0C, 4, "free blocks", ext_blocks_field},
    {0x10, 4, "free inodes", decimal_field},
    EXT_FIRST_DATA_BLOCK,
    EXT_LOG_BLOCK_SIZE,
    {0x1C, 4, "cluster size", ext_log_size_field},
    EXT_BLOCKS_PER_GROUP,
    {0x24, 4, "clusters per group", decimal_field},
    {0x28, 4, "inodes per group", decimal_field},
    {0x2C, 4, "last mount time", ext_time_field<MOUNT_TIME_HI>},
    {0x30, 4, "last write time", ext_time_field<WRITE_TIME_HI>},
    {0x34, 2, "mount count", decimal_field},
    {0x36, 2, "maximum mount count", signed16_field},
    EXT_MAGIC,
    {0x3A, 2, "state", state_field},
    {0x3C, 2, "errors behaviour", errors_field},
    {0x3E, 2, "minor revision", decimal_field},
    {0x40, 4, "last checked", ext_time_field<CHECK_TIME_HI>},
    {0x44, 4, "check interval (seconds)", decimal_field},
    {0x48, 4, "creator OS", creator_os_field},
    {0x4C, 4, "revision", revision_field},
    {0x50, 2, "reserved blocks uid", decimal_field},
    {0x52, 2, "reserved blocks gid", decimal_field},
    {0x54, 4, "first inode", decimal_field},
    {0x58, 2, "inode size", decimal_field},
    {0x5A, 2, "block group of this copy", decimal_field},
    EXT_FEATURE_COMPAT,
    EXT_FEATURE_INCOMPAT,
    EXT_FEATURE_RO_COMPAT,
    EXT_UUID,
    EXT_LABEL,
    {0x88, 64, "last mounted on", text_field},
    {0xC8, 4, "algorithm usage bitmap", hex_field},
    {0xCC, 1, "preallocated blocks", decimal_field},
    {0xCD, 1, "preallocated directory blocks", decimal_field},
    {0xCE, 2, "reserved GDT blocks", decimal_field},
    {0xD0, 16, "journal UUID", uuid_field},
    {0xE0, 4, "journal inode", decimal_field},
    {0xE4, 4, "journal device", hex_field},
    {0xE8, 4, "first orphan inode", decimal_field},
    {0xEC, 16, "directory hash seed", uuid_field},
    {0xFC, 1, "default directory hash", hash_version_field},
    {0xFD, 1, "journal backup", journal_backup_field},
    {0xFE, 2, "group descriptor size", decimal_field},
    {0x100, 4, "default mount options", mount_options_field},
    {0x104, 4, "first meta block group", decimal_field},
    {0x108, 4, "filesystem created", ext_time_field<MKFS_TIME_HI>},
    EXT_BLOCKS_COUNT_HI,
    {0x154, 4, "reserved block count, high 32 bits", decimal_field},
    {0x158, 4, "free blocks, high 32 bits", decimal_field},
    {0x15C, 2, "required extra isize", decimal_field},
    {0x15E, 2, "desired extra isize", decimal_field},
    {0x160, 4, "flags", flags_field},
    {0x164, 2, "RAID stride", decimal_field},
    {0x166, 2, "MMP update interval", decimal_field},
    {0x168, 8, "MMP block", decimal_field},
    {0x170, 4, "RAID stripe width", decimal_field},
    {0x174, 1, "flex block group size", groups_per_flex_field},
    CHECKSUM_TYPE,
    {0x176, 1, "encryption level", decimal_field},
    {0x178, 8, "lifetime writes (KiB)", decimal_field},
    {0x194, 4, "error count", decimal_field},
    {0x198, 4, "first error time", ext_time_field<FIRST_ERROR_TIME_HI>},
    {0x19C, 4, "first error inode", decimal_field},
    {0x1A0, 8, "first error block", decimal_field},
    {0x1A8, 32, "first error function", text_field},
    {0x1C8, 4, "first error line", decimal_field},
    {0x1CC, 4, "last error time", ext_time_field<LAST_ERROR_TIME_HI>},
    {0x1D0, 4, "last error inode", decimal_field},
    {0x1D4, 4, "last error line", decimal_field},
    {0x1D8, 8, "last error block", decimal_field},
    {0x1E0, 32, "last error function", text_field},
    {0x200, 64, "mount options", text_field},
    {0x240, 4, "user quota inode", decimal_field},
    {0x244, 4, "group quota inode", decimal_field},
    {0x248, 4, "overhead clusters", decimal_field},
    EXT_BACKUP_BG_1,
    EXT_BACKUP_BG_2,
    {0x254, 4, "encryption algorithms", bytes_field},
    {0x258, 16, "encryption password salt", uuid_field},
    {0x268, 4, "lost+found inode", decimal_field},
    {0x26C, 4, "project quota inode", decimal_field},
    {0x270, 4, "checksum seed", hex_field},
    WRITE_TIME_HI,
    MOUNT_TIME_HI,
    MKFS_TIME_HI,
    CHECK_TIME_HI,
    FIRST_ERROR_TIME_HI,
    LAST_ERROR_TIME_HI,
    {0x27A, 1, "first error code", decimal_field},
    {0x27B, 1, "last error code", decimal_field},
    {0x27C, 2, "filename encoding", encoding_field},
    {0x27E, 2, "filename encoding flags", hex_field},
    {0x280, 4, "orphan file inode", decimal_field},
    CHECKSUM,
};

/// The high halves of the block counts mean something only where the 64bit feature is on.
constexpr std::uint32_t HIGH_HALVES_FIRST = EXT_BLOCKS_COUNT_HI.offset;
// Exclusive: the required extra isize starts at 0x15C, and its row must stay whether or not the
// 64bit feature is on.
constexpr std::uint32_t HIGH_HALVES_END = 0x15C;

// Narrowed to 32 bits so that it compares directly with computed_checksum.
std::uint32_t stored_checksum(std::span<const unsigned char> superblock) {
  return static_cast<std::uint32_t>(ext_number(superblock, CHECKSUM));
}

/// ext4 keeps the CRC-32C register as it stands after the bytes, without the final inversion.
std::uint32_t computed_checksum(std::span<const unsigned char> superblock) {
  // Guards the fixed-length read below. The 0 is a placeholder for a short span, not a computed
  // sum.
  if (superblock.size() < EXT_SUPERBLOCK_BYTES) return 0;
  // Covers the 1020 bytes before the checksum field. The ~ undoes the inversion that crc32c ends
  // with; without it, sound superblocks would fail the comparison.
  return ~crc32c(superblock.data(), CHECKSUM.offset);
}

}  // namespace

// Has two kinds of caller: probe_ext turns the disk down on any entry, while ext_superblock_fields
// lists the superblock and attaches the entries to it. A check added here therefore affects
// identification as well as display.
std::vector<std::string> ext_failed_checks(std::span<const unsigned char> superblock) {
  std::vector<std::string> failed;
  const std::uint64_t log = ext_number(superblock, EXT_LOG_BLOCK_SIZE);
  // The field is a power of two over 1024, so 64 KiB is a log of 6.
  if (log > EXT_MAX_LOG_BLOCK_SIZE)
    failed.push_back("block size (log " + std::to_string(log) + ") is past 64 KiB");
  // The number of block groups comes from a division by this count, so zero leaves the layout
  // undefined.
  if (ext_number(superblock, EXT_BLOCKS_PER_GROUP) == 0)
    failed.emplace_back("blocks per group is 0");
  // Filesystems without metadata_csum pass with no look at the checksum field or its type.
  if ((ext_number(superblock, EXT_FEATURE_RO_COMPAT) & RO_COMPAT_METADATA_CSUM) != 0) {
    const std::uint64_t type = ext_number(superblock, CHECKSUM_TYPE);
    // An unknown type is itself a failure, and the sums are then not compared, so one superblock
    // gets one of the two messages and not both.
    if (type != CHECKSUM_TYPE_CRC32C)
      failed.push_back("checksum type " + std::to_string(type) + " is not crc32c");
    else if (stored_checksum(superblock) != computed_checksum(superblock))
      failed.emplace_back("superblock checksum does not match");
  }
  return failed;
}

// Gives the other ext code its way to read a number by entry. `spec` must count from the
// superblock's first byte, not from the partition's.
std::uint64_t ext_number(std::span<const unsigned char> superblock, const field_spec& spec) {
  return number_at(superblock, spec);
}

std::uint64_t ext_block_count(std::span<const unsigned char> superblock) {
  std::uint64_t count = ext_number(superblock, EXT_BLOCKS_COUNT);
  // The high half goes above the low 32 bits: a high half of 1 over a low half of 0 is 4294967296
  // blocks, or 16 TiB at 4 KiB each. Without the feature it is ignored whatever it holds.
  if (is_64bit(superblock)) count |= ext_number(superblock, EXT_BLOCKS_COUNT_HI) << 32U;
  return count;
}

// One decoder serves several counts, because their high halves lie in the same order as the low
// ones and the same distance on, 0x14C bytes: reserved blocks pair 0x08 with 0x154, free blocks
// 0x0C with 0x158.
std::string ext_blocks_field(const field_view& field) {
  std::uint64_t count = field_number(field);
  // The entry for the high half is made up on the spot from the field's own offset. It needs no
  // name or decoder, since it is used for one number and never shown.
  if (is_64bit(field.structure))
    count |=
        number_at(field.structure, field_spec{field.spec.offset + HIGH_HALF_AFTER, 4, {}, nullptr})
        << 32U;
  return number_text(count);
}

std::string ext_log_size_field(const field_view& field) {
  const std::uint64_t log = field_number(field);
  // 1024 << 21 is 2 GiB, past any block or cluster a filesystem has.
  if (log > 21) return std::to_string(log) + " (out of range)";
  // A log of 0 gives 1024 bytes and a log of 2 gives "2 (4096 bytes)". This bound keeps the shift
  // defined and is wider than the limit in ext_failed_checks, so a size that fails there can still
  // be spelled out here.
  return std::to_string(log) + " (" + std::to_string(std::uint64_t{1024} << log) + " bytes)";
}

std::string ext_compat_field(const field_view& field) {
  return flags_text(field_number(field), EXT_COMPAT_NAMES);
}
std::string ext_incompat_field(const field_view& field) {
  return flags_text(field_number(field), EXT_INCOMPAT_NAMES);
}
std::string ext_ro_compat_field(const field_view& field) {
  return flags_text(field_number(field), EXT_RO_COMPAT_NAMES);
}

// Used for the primary and for its backups alike. `at` is stored as given, so the caller must
// already have added the partition's position.
structure_fields ext_superblock_fields(std::span<const unsigned char> superblock, std::uint64_t at,
                                       std::string title, const field_context& context) {
  structure_fields structure;
  structure.at = at;
  structure.size = EXT_SUPERBLOCK_BYTES;
  structure.title = std::move(title);
  structure.fields = decode_fields(EXT_TABLE, superblock, context);
  // The table is fixed at compile time, so it is decoded whole and the rows that do not apply are
  // removed afterwards. Where the feature is on they stay, beside the counts that already include
  // them.
  if (!is_64bit(superblock)) {
    std::erase_if(structure.fields, [](const field_line& line) {
      // Picks rows by their offset and not by name or index, so rows can be added elsewhere in the
      // table without touching this.
      return line.first >= HIGH_HALVES_FIRST && line.first < HIGH_HALVES_END;
    });
  }
  // Runs on the bytes of this very copy, so a damaged backup is reported even where the primary is
  // sound.
  structure.failed_checks = ext_failed_checks(superblock);
  return structure;
}
