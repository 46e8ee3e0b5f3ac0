// Btrfs: its superblock at 64 KiB, with the filesystem's UUID and the label in it, and its
// mirrors at 64 MiB and 256 GiB where the disk reaches them.
#include <algorithm>
#include <span>
#include <vector>

#include "disk/crc32.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace {

// Declared ahead because the field entries below hold these functions' addresses, while
// checksum_field's body reads CHECKSUM_TYPE in turn; neither side could come first otherwise.
std::string checksum_field(const field_view& field);
std::string flags_field(const field_view& field);
std::string compat_ro_field(const field_view& field);
std::string incompat_field(const field_view& field);
std::string checksum_type_field(const field_view& field);

constexpr std::uint64_t SUPERBLOCK_AT = 65536;
// The span the checksum covers. A buffer shorter than this counts as cut short, and its checksum
// is not computed.
constexpr std::uint32_t SUPERBLOCK_BYTES = 4096;
/// The copies after the first, and how they are called.
struct mirror {
  // Counted from the partition's start, not the disk's; add_copy adds the partition's own position
  // when it reports the copy.
  std::uint64_t at;
  std::string_view title;
};
// The shifts start from a 64-bit number because 256 << 30 is 2^38, which does not fit in 32 bits.
constexpr mirror MIRRORS[] = {{std::uint64_t{64} << 20U, "Btrfs superblock (mirror at 64 MiB)"},
                              {std::uint64_t{256} << 30U, "Btrfs superblock (mirror at 256 GiB)"}};

// Offsets from the superblock's first byte; the probe and the checks read these entries.
constexpr field_spec CHECKSUM{0x00, 32, "checksum", checksum_field};
constexpr field_spec FSID{0x20, 16, "filesystem UUID", uuid_field};
// A copy records its own position, so failed_checks can compare it with the byte the copy was read
// from: 65536 for the first, 67108864 for the mirror at 64 MiB.
constexpr field_spec BYTENR{0x30, 8, "this copy's place (bytes)", decimal_field};
constexpr field_spec MAGIC{0x40, 8, "magic", text_field};
// Decides whether the checksum can be verified at all, so it is read before CHECKSUM is judged.
constexpr field_spec CHECKSUM_TYPE{0xC4, 2, "checksum type", checksum_type_field};
constexpr field_spec LABEL{0x12B, 256, "label", text_field};

// This offset counts from the partition's start: 65536 + 64 = 65600. Code that holds just the
// superblock's bytes must use MAGIC.offset or take SUPERBLOCK_AT off again.
constexpr magic BTRFS_MAGICS[] = {{SUPERBLOCK_AT + MAGIC.offset, "_BHRfS_M"}};

// Rows in on-disk order, packed without padding, so many numbers are unaligned: the label starts
// at 0x12B and its 256 bytes end at 0x22B, where the cache generation begins. A wrong size or
// offset in one row shows as a gap or an overlap with the next.
constexpr field_spec BTRFS_TABLE[] = {
    CHECKSUM,
    FSID,
    BYTENR,
    {0x38, 8, "flags", flags_field},
    MAGIC,
    {0x48, 8, "generation", decimal_field},
    {0x50, 8, "root tree (bytes)", decimal_field},
    {0x58, 8, "chunk tree (bytes)", decimal_field},
    {0x60, 8, "log tree (bytes)", decimal_field},
    {0x68, 8, "log tree transaction", decimal_field},
    {0x70, 8, "total bytes", decimal_field},
    {0x78, 8, "bytes used", decimal_field},
    {0x80, 8, "root directory object", decimal_field},
    {0x88, 8, "devices", decimal_field},
    {0x90, 4, "sector size", decimal_field},
    {0x94, 4, "node size", decimal_field},
    {0x98, 4, "leaf size", decimal_field},
    {0x9C, 4, "stripe size", decimal_field},
    {0xA0, 4, "system chunk array size", decimal_field},
    {0xA4, 8, "chunk root generation", decimal_field},
    {0xAC, 8, "compatible flags", hex_field},
    {0xB4, 8, "read-only compatible flags", compat_ro_field},
    {0xBC, 8, "incompatible flags", incompat_field},
    CHECKSUM_TYPE,
    {0xC6, 1, "root level", decimal_field},
    {0xC7, 1, "chunk root level", decimal_field},
    {0xC8, 1, "log root level", decimal_field},
    {0xC9, 8, "device ID", decimal_field},
    {0xD1, 8, "device total bytes", decimal_field},
    {0xD9, 8, "device bytes used", decimal_field},
    {0xE1, 4, "device I/O alignment", decimal_field},
    {0xE5, 4, "device I/O width", decimal_field},
    {0xE9, 4, "device sector size", decimal_field},
    {0xED, 8, "device type", decimal_field},
    {0xF5, 8, "device generation", decimal_field},
    {0xFD, 8, "device start offset", decimal_field},
    {0x105, 4, "device group", decimal_field},
    {0x109, 1, "device seek speed", decimal_field},
    {0x10A, 1, "device bandwidth", decimal_field},
    {0x10B, 16, "device UUID", uuid_field},
    {0x11B, 16, "device's filesystem UUID", uuid_field},
    LABEL,
    {0x22B, 8, "cache generation", decimal_field},
    {0x233, 8, "UUID tree generation", decimal_field},
    {0x23B, 16, "metadata UUID", uuid_field},
};

// The bits from 32 up are shifted from a 64-bit one, since shifting a plain int that far is
// undefined.
constexpr flag_name FLAG_NAMES[] = {
    {0x1, "WRITTEN"},
    {0x2, "RESERVED"},
    {std::uint64_t{1} << 32U, "SEEDING"},
    {std::uint64_t{1} << 33U, "METADUMP"},
    {std::uint64_t{1} << 34U, "METADUMP_V2"},
    {std::uint64_t{1} << 35U, "CHANGING_FSID"},
    {std::uint64_t{1} << 36U, "CHANGING_FSID_V2"},
    {std::uint64_t{1} << 38U, "CHANGING_BG_TREE"},
    {std::uint64_t{1} << 39U, "CHANGING_DATA_CSUM"},
    {std::uint64_t{1} << 40U, "CHANGING_META_CSUM"},
};
constexpr flag_name COMPAT_RO_NAMES[] = {{0x1, "FREE_SPACE_TREE"},
                                         {0x2, "FREE_SPACE_TREE_VALID"},
                                         {0x4, "VERITY"},
                                         {0x8, "BLOCK_GROUP_TREE"}};
constexpr flag_name INCOMPAT_NAMES[] = {
    {0x1, "MIXED_BACKREF"},    {0x2, "DEFAULT_SUBVOL"},    {0x4, "MIXED_GROUPS"},
    {0x8, "COMPRESS_LZO"},     {0x10, "COMPRESS_ZSTD"},    {0x20, "BIG_METADATA"},
    {0x40, "EXTENDED_IREF"},   {0x80, "RAID56"},           {0x100, "SKINNY_METADATA"},
    {0x200, "NO_HOLES"},       {0x400, "METADATA_UUID"},   {0x800, "RAID1C34"},
    {0x1000, "ZONED"},         {0x2000, "EXTENT_TREE_V2"}, {0x4000, "RAID_STRIPE_TREE"},
    {0x10000, "SIMPLE_QUOTA"},
};
// The one type whose sum is computed here. The other names serve display, and a superblock that
// uses them gets no verdict on its checksum.
constexpr std::uint64_t CSUM_CRC32C = 0;
constexpr value_name CHECKSUM_TYPE_NAMES[] = {
    {CSUM_CRC32C, "crc32c"}, {1, "xxhash64"}, {2, "sha256"}, {3, "blake2b"}};

/// The CRC-32C of everything after the checksum; 0 for a superblock cut short.
std::uint32_t computed_checksum(std::span<const unsigned char> superblock) {
  // Guards the call below, which reads up to byte 4096 whatever the span holds. Callers test the
  // length themselves first, so this 0 is not taken for a real sum.
  if (superblock.size() < SUPERBLOCK_BYTES) return 0;
  // Starts after the 32 bytes of the checksum field, which cannot cover itself: bytes 32 to 4095,
  // 4064 in all.
  return crc32c(superblock.data() + CHECKSUM.size, SUPERBLOCK_BYTES - CHECKSUM.size);
}

// Judges the field against the whole superblock, which it reaches through field.structure; the
// field's own bytes would not be enough to compute the sum.
std::string checksum_field(const field_view& field) {
  const std::uint64_t type = number_at(field.structure, CHECKSUM_TYPE);
  // The other types are shown with the field's bytes as they are, whereas a CRC-32C is taken from
  // the first 4 of its 32 bytes.
  if (type != CSUM_CRC32C) return bytes_field(field) + " (not checked: not crc32c)";
  // Tested before the comparison, or the 0 that computed_checksum gives for a short span would be
  // shown as a mismatch. Reading big-endian keeps the digits in disk order: bytes 12 34 56 78 give
  // 12345678, not 78563412.
  if (field.structure.size() < SUPERBLOCK_BYTES)
    return hex_text(be32(field.bytes()), 8) + " (not checked: the superblock is cut short)";
  // In stored order, as btrfs's own tools show it.
  return stored_order_crc_text(field.bytes(), computed_checksum(field.structure));
}

std::string flags_field(const field_view& field) {
  return flags_text(field_number(field), FLAG_NAMES);
}
std::string compat_ro_field(const field_view& field) {
  return flags_text(field_number(field), COMPAT_RO_NAMES);
}
std::string incompat_field(const field_view& field) {
  return flags_text(field_number(field), INCOMPAT_NAMES);
}
std::string checksum_type_field(const field_view& field) {
  return named_value_text(field_number(field), CHECKSUM_TYPE_NAMES);
}

// Serves two callers: probe_btrfs turns the disk down on any entry, while add_copy lists the copy
// and reports the entries with it. `at` must be relative to the partition, because it is compared
// with the position stored in the superblock.
std::vector<std::string> failed_checks(std::span<const unsigned char> superblock,
                                       std::uint64_t at) {
  std::vector<std::string> failed;
  // Returns at once, since the checks below read fields and a checksum range that a short buffer
  // may not hold.
  if (superblock.size() < SUPERBLOCK_BYTES) {
    failed.emplace_back("superblock is cut short by the end of the disk");
    return failed;
  }
  // The type comes first, so a filesystem with another checksum type adds no failure here and can
  // still be identified. The comparison takes the first 4 bytes of the field, little-endian.
  if (number_at(superblock, CHECKSUM_TYPE) == CSUM_CRC32C &&
      le32(superblock.data() + CHECKSUM.offset) != computed_checksum(superblock))
    failed.emplace_back("superblock checksum does not match");
  // Finds a copy whose checksum holds but which lies in the wrong place: the first superblock's
  // bytes found at 64 MiB would name 65536 instead of 67108864.
  if (number_at(superblock, BYTENR) != at)
    failed.push_back("this copy names its place as byte " +
                     std::to_string(number_at(superblock, BYTENR)) + ", not " + std::to_string(at));
  return failed;
}

// Identifies the filesystem by its first superblock alone; the mirrors are not consulted, so
// damage there that fails a check means no match. The bytes come from a read of their own and the
// head goes unused.
filesystem_found probe_btrfs(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  // The whole superblock, in one read: its checksum covers it.
  const std::vector<unsigned char> superblock = disk.get(SUPERBLOCK_AT, SUPERBLOCK_BYTES);
  const magic& signature = BTRFS_MAGICS[0];
  // The buffer starts at the superblock, so the partition-wide offset is brought back to 65600 -
  // 65536 = 64. The checks run just where the magic is there.
  if (!has(superblock, signature.offset - SUPERBLOCK_AT, signature.bytes) ||
      !failed_checks(superblock, SUPERBLOCK_AT).empty())
    return {};
  // The label and UUID offsets need no such correction, as they already count from the
  // superblock's first byte.
  return identified(filesystem::btrfs, label_at(superblock, LABEL.offset, LABEL.size),
                    uuid_at(superblock, FSID.offset));
}

/// The copy at `at` where it carries the magic; a copy the disk's end cuts short is read as
/// far as it goes.
void add_copy(partition_bytes& disk, std::uint64_t at, std::string_view title,
              const field_context& context, std::vector<structure_fields>& out) {
  // Also keeps the unsigned subtraction below from wrapping when the partition ends before this
  // copy's place.
  if (at >= disk.length) return;
  // The smaller size is chosen in 64 bits and narrowed afterwards, when it is at most 4096. A
  // partition that ends 1000 bytes past `at` gives a read of 1000 bytes.
  const std::vector<unsigned char> superblock = disk.get(
      at, static_cast<std::size_t>(std::min<std::uint64_t>(SUPERBLOCK_BYTES, disk.length - at)));
  // Leaves `out` untouched without the magic, which btrfs_structures relies on to tell whether a
  // copy was found.
  if (!has(superblock, MAGIC.offset, BTRFS_MAGICS[0].bytes)) return;
  structure_fields structure;
  // The reported position is on the whole disk, while failed_checks below gets the plain `at`
  // within the partition.
  structure.at = context.partition_at + at;
  // The full size even for a copy cut short; its missing end is reported by failed_checks instead.
  structure.size = SUPERBLOCK_BYTES;
  structure.title = std::string(title);
  structure.fields = decode_fields(BTRFS_TABLE, superblock, context);
  structure.failed_checks = failed_checks(superblock, at);
  out.push_back(std::move(structure));
}

void btrfs_structures(partition_bytes& disk, const std::vector<unsigned char>& /*head*/,
                      const field_context& context, std::vector<structure_fields>& out) {
  // add_copy returns nothing, so growth of `out` is the sign that the first superblock was there.
  // Entries of earlier callers may already be in the list, hence the comparison with the old size
  // and not with zero.
  const std::size_t before = out.size();
  add_copy(disk, SUPERBLOCK_AT, "Btrfs superblock", context, out);
  // Without the magic in the first place the mirrors are not looked for, so stale ones from an
  // older filesystem are not listed. A first superblock that has the magic but fails its checks
  // does not stop the search.
  if (out.size() == before) return;
  for (const mirror& copy : MIRRORS) add_copy(disk, copy.at, copy.title, context, out);
}

}  // namespace

const filesystem_format btrfs_format{probe_btrfs, nullptr, btrfs_structures};
