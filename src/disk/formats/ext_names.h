// The names of the ext2/3/4 superblock's values and flags, as dumpe2fs writes them.
#pragma once

#include <cstdint>

#include "disk/formats/field_decoders.h"

// One bit per entry, so a field can carry several names: 0x3C is 0x4 + 0x8 + 0x10 + 0x20, or
// has_journal, ext_attr, resize_inode and dir_index. Bit 0x80 has no name here.
inline constexpr flag_name EXT_COMPAT_NAMES[] = {
    {0x1, "dir_prealloc"},  {0x2, "imagic_inodes"},     {0x4, "has_journal"},
    {0x8, "ext_attr"},      {0x10, "resize_inode"},     {0x20, "dir_index"},
    {0x40, "lazy_bg"},      {0x100, "snapshot_bitmap"}, {0x200, "sparse_super2"},
    {0x400, "fast_commit"}, {0x800, "stable_inodes"},   {0x1000, "orphan_file"},
};

// Bits 0x8 and 0x80 are also EXT_INCOMPAT_JOURNAL_DEV and EXT_INCOMPAT_64BIT in ext_fields.h; the
// values must agree in both places.
inline constexpr flag_name EXT_INCOMPAT_NAMES[] = {
    {0x1, "compression"},  {0x2, "filetype"},       {0x4, "needs_recovery"},
    {0x8, "journal_dev"},  {0x10, "meta_bg"},       {0x40, "extent"},
    {0x80, "64bit"},       {0x100, "mmp"},          {0x200, "flex_bg"},
    {0x400, "ea_inode"},   {0x1000, "dirdata"},     {0x2000, "metadata_csum_seed"},
    {0x4000, "large_dir"}, {0x8000, "inline_data"}, {0x10000, "encrypt"},
    {0x20000, "casefold"},
};

inline constexpr flag_name EXT_RO_COMPAT_NAMES[] = {
    {0x1, "sparse_super"},     {0x2, "large_file"},   {0x8, "huge_file"},
    {0x10, "uninit_bg"},       {0x20, "dir_nlink"},   {0x40, "extra_isize"},
    {0x100, "quota"},          {0x200, "bigalloc"},   {0x400, "metadata_csum"},
    {0x800, "replica"},        {0x1000, "read-only"}, {0x2000, "project"},
    {0x4000, "shared_blocks"}, {0x8000, "verity"},    {0x10000, "orphan_present"},
};

// Whole values, not bits: 3 is panic, not 1 and 2 together.
inline constexpr value_name EXT_ERRORS_NAMES[] = {
    {1, "continue"}, {2, "remount read-only"}, {3, "panic"}};
inline constexpr value_name EXT_CREATOR_OS_NAMES[] = {
    {0, "Linux"}, {1, "Hurd"}, {2, "Masix"}, {3, "FreeBSD"}, {4, "Lites"}};
inline constexpr value_name EXT_REVISION_NAMES[] = {{0, "original"}, {1, "dynamic"}};
// The unsigned form of hashes 0 to 2 is the value plus 3, so half_md4 (1) becomes 4; siphash has
// no such pair.
inline constexpr value_name EXT_HASH_NAMES[] = {
    {0, "legacy"},          {1, "half_md4"},          {2, "tea"},
    {3, "legacy_unsigned"}, {4, "half_md4_unsigned"}, {5, "tea_unsigned"},
    {6, "siphash"}};
inline constexpr value_name EXT_JOURNAL_BACKUP_NAMES[] = {{0, "none"}, {1, "inode blocks"}};
inline constexpr value_name EXT_CHECKSUM_TYPE_NAMES[] = {{0, "none"}, {1, "crc32c"}};
inline constexpr value_name EXT_ENCODING_NAMES[] = {{0, "none"}, {1, "utf8"}};

// These two bits hold one number and must be masked out before the lookup: 0x4C & 0x60 is 0x40,
// journal_data_ordered, and the 0x0C left over is user_xattr and acl.
inline constexpr std::uint64_t EXT_JOURNAL_MODE_MASK = 0x60;
// A masked value of 0 has no entry, as no mode is then set.
inline constexpr value_name EXT_JOURNAL_MODE_NAMES[] = {
    {0x20, "journal_data"}, {0x40, "journal_data_ordered"}, {0x60, "journal_data_writeback"}};
// Bits 0x20 and 0x40 are left out because they belong to EXT_JOURNAL_MODE_MASK; listed as flags,
// 0x60 would read as two modes.
inline constexpr flag_name EXT_MOUNT_OPTION_NAMES[] = {
    {0x1, "debug"},        {0x2, "bsdgroups"},   {0x4, "user_xattr"},       {0x8, "acl"},
    {0x10, "uid16"},       {0x100, "nobarrier"}, {0x200, "block_validity"}, {0x400, "discard"},
    {0x800, "nodelalloc"},
};

inline constexpr flag_name EXT_FLAG_NAMES[] = {
    {0x1, "signed_directory_hash"}, {0x2, "unsigned_directory_hash"}, {0x4, "test_filesystem"}};
