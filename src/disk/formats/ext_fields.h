// The ext2/3/4 superblock's table of fields. The probe and the places of the backup copies are
// read at the offsets of the entries named here, which are entries of the table as well.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/structure_fields.h"

/// The superblock's bytes; the checksum covers all but its last four.
inline constexpr std::uint32_t EXT_SUPERBLOCK_BYTES = 1024;

std::string ext_blocks_field(const field_view& field);
std::string ext_log_size_field(const field_view& field);
std::string ext_compat_field(const field_view& field);
std::string ext_incompat_field(const field_view& field);
std::string ext_ro_compat_field(const field_view& field);

// Offsets from the superblock's first byte.
inline constexpr field_spec EXT_BLOCKS_COUNT{0x04, 4, "block count", ext_blocks_field};
inline constexpr field_spec EXT_FIRST_DATA_BLOCK{0x14, 4, "first block", decimal_field};
inline constexpr field_spec EXT_LOG_BLOCK_SIZE{0x18, 4, "block size", ext_log_size_field};
inline constexpr field_spec EXT_BLOCKS_PER_GROUP{0x20, 4, "blocks per group", decimal_field};
inline constexpr field_spec EXT_MAGIC{0x38, 2, "magic", hex_field};
inline constexpr field_spec EXT_FEATURE_COMPAT{0x5C, 4, "compatible features", ext_compat_field};
inline constexpr field_spec EXT_FEATURE_INCOMPAT{0x60, 4, "incompatible features",
                                                 ext_incompat_field};
inline constexpr field_spec EXT_FEATURE_RO_COMPAT{0x64, 4, "read-only compatible features",
                                                  ext_ro_compat_field};
inline constexpr field_spec EXT_UUID{0x68, 16, "UUID", uuid_field};
inline constexpr field_spec EXT_LABEL{0x78, 16, "volume name", text_field};
inline constexpr field_spec EXT_BLOCKS_COUNT_HI{0x150, 4, "block count, high 32 bits",
                                                decimal_field};
inline constexpr field_spec EXT_BACKUP_BG_1{0x24C, 4, "first backup block group", decimal_field};
inline constexpr field_spec EXT_BACKUP_BG_2{0x250, 4, "second backup block group", decimal_field};

/// ext4 allows blocks of up to 64 KiB: 1024 << 6.
inline constexpr std::uint64_t EXT_MAX_LOG_BLOCK_SIZE = 6;
inline constexpr std::uint32_t EXT_COMPAT_SPARSE_SUPER2 = 0x200;
inline constexpr std::uint32_t EXT_INCOMPAT_JOURNAL_DEV = 0x8;
inline constexpr std::uint32_t EXT_INCOMPAT_64BIT = 0x80;
inline constexpr std::uint32_t EXT_RO_COMPAT_SPARSE_SUPER = 0x1;

/// The little-endian number `spec` names in `superblock` (0 where it lies past its end).
std::uint64_t ext_number(std::span<const unsigned char> superblock, const field_spec& spec);

/// The checks of its own that `superblock` fails, named; a copy that fails one is shown by
/// --fields and named by nothing in the partition table.
std::vector<std::string> ext_failed_checks(std::span<const unsigned char> superblock);

/// The block count, with its high half where the 64bit feature is on.
std::uint64_t ext_block_count(std::span<const unsigned char> superblock);

/// The superblock whose bytes are `superblock`, at `at` from the start of the input, with the
/// checks it fails.
structure_fields ext_superblock_fields(std::span<const unsigned char> superblock, std::uint64_t at,
                                       std::string title, const field_context& context);
