// XFS: its superblock at the start of the disk, big-endian, with the label and UUID in it, and
// a secondary copy at the start of each further allocation group.
#include <algorithm>
#include <span>
#include <vector>

#include "disk/crc32.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace {

// Declared ahead of their definitions because the constexpr field specs and the table below store
// these functions' addresses.
std::string inode_field(const field_view& field);
std::string version_field(const field_view& field);
std::string features2_field(const field_view& field);
std::string ro_compat_field(const field_view& field);
std::string incompat_field(const field_view& field);
std::string log_incompat_field(const field_view& field);
std::string crc_field(const field_view& field);
std::string hex_be_field(const field_view& field);

// Offsets from the superblock's first byte; the probe and the checks read these entries.
constexpr field_spec MAGIC{0x00, 4, "magic", hex_be_field};
constexpr field_spec BLOCK_SIZE{0x04, 4, "block size", decimal_be_field};
constexpr field_spec UUID{0x20, 16, "UUID", uuid_field};
// Multiplied by the block size, this gives the distance from one group's superblock to the next,
// which is how the secondary copies are located.
constexpr field_spec AG_BLOCKS{0x54, 4, "blocks per allocation group", decimal_be_field};
constexpr field_spec AG_COUNT{0x58, 4, "allocation groups", decimal_be_field};
// Two things share these 16 bits: the low four hold the version number and the rest are feature
// flags, so mask before comparing.
constexpr field_spec VERSION{0x64, 2, "version", version_field};
constexpr field_spec SECTOR_SIZE{0x66, 2, "sector size", decimal_be_field};
constexpr field_spec LABEL{0x6C, 12, "name", text_field};
constexpr field_spec CRC{0xE0, 4, "CRC", crc_field};

constexpr magic XFS_MAGICS[] = {{MAGIC.offset, "XFSB"}};

// In offset order and without gaps: each entry begins where the one before it ends. The last ends
// at 0xF8 + 16 = 264 bytes, so the whole table fits in even the smallest sector of 512 bytes.
constexpr field_spec XFS_TABLE[] = {
    MAGIC,
    BLOCK_SIZE,
    {0x08, 8, "data blocks", decimal_be_field},
    {0x10, 8, "realtime blocks", decimal_be_field},
    {0x18, 8, "realtime extents", decimal_be_field},
    UUID,
    {0x30, 8, "log start", decimal_be_field},
    {0x38, 8, "root inode", inode_field},
    {0x40, 8, "realtime bitmap inode", inode_field},
    {0x48, 8, "realtime summary inode", inode_field},
    {0x50, 4, "realtime extent size (blocks)", decimal_be_field},
    AG_BLOCKS,
    AG_COUNT,
    {0x5C, 4, "realtime bitmap blocks", decimal_be_field},
    {0x60, 4, "log blocks", decimal_be_field},
    VERSION,
    SECTOR_SIZE,
    {0x68, 2, "inode size", decimal_be_field},
    {0x6A, 2, "inodes per block", decimal_be_field},
    LABEL,
    {0x78, 1, "log2 of the block size", decimal_field},
    {0x79, 1, "log2 of the sector size", decimal_field},
    {0x7A, 1, "log2 of the inode size", decimal_field},
    {0x7B, 1, "log2 of the inodes per block", decimal_field},
    {0x7C, 1, "log2 of the blocks per allocation group", decimal_field},
    {0x7D, 1, "log2 of the realtime extents", decimal_field},
    {0x7E, 1, "mkfs in progress", decimal_field},
    {0x7F, 1, "maximum inode space (percent)", decimal_field},
    {0x80, 8, "allocated inodes", decimal_be_field},
    {0x88, 8, "free inodes", decimal_be_field},
    {0x90, 8, "free data blocks", decimal_be_field},
    {0x98, 8, "free realtime extents", decimal_be_field},
    {0xA0, 8, "user quota inode", inode_field},
    {0xA8, 8, "group quota inode", inode_field},
    {0xB0, 2, "quota flags", hex_be_field},
    {0xB2, 1, "flags", hex_field},
    {0xB3, 1, "shared version", decimal_field},
    {0xB4, 4, "inode chunk alignment (blocks)", decimal_be_field},
    {0xB8, 4, "stripe unit (blocks)", decimal_be_field},
    {0xBC, 4, "stripe width (blocks)", decimal_be_field},
    {0xC0, 1, "log2 of the directory block size (blocks)", decimal_field},
    {0xC1, 1, "log2 of the log sector size", decimal_field},
    {0xC2, 2, "log sector size", decimal_be_field},
    {0xC4, 4, "log stripe unit", decimal_be_field},
    {0xC8, 4, "more features", features2_field},
    {0xCC, 4, "more features (copy)", features2_field},
    {0xD0, 4, "compatible features", hex_be_field},
    {0xD4, 4, "read-only compatible features", ro_compat_field},
    {0xD8, 4, "incompatible features", incompat_field},
    {0xDC, 4, "log incompatible features", log_incompat_field},
    CRC,
    {0xE4, 4, "sparse inode alignment (blocks)", decimal_be_field},
    {0xE8, 8, "project quota inode", inode_field},
    {0xF0, 8, "last log sequence number", hex_be_field},
    {0xF8, 16, "metadata UUID", uuid_field},
};

// The names start at 0x10 because the four bits below it are the version number, which
// version_field masks off before looking flags up.
constexpr flag_name VERSION_NAMES[] = {
    {0x10, "attr"},     {0x20, "nlink"},   {0x40, "quota"},  {0x80, "align"},
    {0x100, "dalign"},  {0x200, "shared"}, {0x400, "logv2"}, {0x800, "sector"},
    {0x1000, "extflg"}, {0x2000, "dirv2"}, {0x4000, "borg"}, {0x8000, "morebits"},
};
constexpr flag_name FEATURES2_NAMES[] = {{0x2, "lazysbcount"},  {0x8, "attr2"}, {0x10, "parent"},
                                         {0x80, "projid32bit"}, {0x100, "crc"}, {0x200, "ftype"}};
constexpr flag_name RO_COMPAT_NAMES[] = {
    {0x1, "finobt"}, {0x2, "rmapbt"}, {0x4, "reflink"}, {0x8, "inobtcount"}};
constexpr flag_name INCOMPAT_NAMES[] = {
    {0x1, "ftype"},     {0x2, "sparse"},       {0x4, "meta_uuid"},
    {0x8, "bigtime"},   {0x10, "needsrepair"}, {0x20, "nrext64"},
    {0x40, "exchange"}, {0x80, "parent"},      {0x100, "metadir"}};
constexpr flag_name LOG_INCOMPAT_NAMES[] = {{0x1, "xattrs"}};

/// Copies listed at most: large filesystems have hundreds of groups; and at most this many
/// bytes of them read, whatever their sector size.
constexpr std::uint64_t MAX_SECONDARIES = 64;
// 262144 bytes. With sectors up to 4096 bytes the limit of 64 copies is reached first or at the
// same time; at 32768 bytes a sector, this limit allows only 8 copies.
constexpr std::uint64_t MAX_SECONDARY_BYTES = std::uint64_t{256} << 10U;
constexpr std::uint32_t VERSION_5 = 5;

// Reads a big-endian field straight from raw bytes, for the probe and the checks, which have no
// field_view. A field that does not fit inside `bytes` reads as 0, so callers must treat 0 as
// unsound or harmless. The result holds 8 bytes, so wider fields such as the UUID must not be read
// with it.
std::uint64_t number_be(std::span<const unsigned char> bytes, const field_spec& spec) {
  // The offset is compared first so that the subtraction after it cannot wrap below zero.
  if (spec.offset > bytes.size() || spec.size > bytes.size() - spec.offset) return 0;
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < spec.size; ++i) n = n << 8U | bytes[spec.offset + i];
  return n;
}

// A power of two has a single bit set, so clearing its lowest set bit leaves 0: 4096 & 4095 is 0,
// while 3000 & 2999 is not. Zero would pass that test too; it is kept out only by `low` being
// above 0.
bool is_power_of_two_within(std::uint64_t n, std::uint64_t low, std::uint64_t high) {
  return n >= low && n <= high && (n & (n - 1)) == 0;
}

/// The block and sector sizes an XFS may have.
constexpr std::uint64_t MIN_SIZE = 512;
constexpr std::uint64_t MAX_BLOCK = 65536;
constexpr std::uint64_t MAX_SECTOR = 32768;

bool is_block_size(std::uint64_t n) {
  return is_power_of_two_within(n, MIN_SIZE, MAX_BLOCK);
}
bool is_sector_size(std::uint64_t n) {
  return is_power_of_two_within(n, MIN_SIZE, MAX_SECTOR);
}

/// The sector the superblock fills and its CRC covers; the least where the field is unsound.
std::uint32_t sector_of(std::span<const unsigned char> superblock) {
  // A buffer too short to hold the field gives 0 here, which is not a sector size and so falls
  // back to 512. The result is therefore never 0, and callers may divide by it.
  const std::uint64_t size = number_be(superblock, SECTOR_SIZE);
  return static_cast<std::uint32_t>(is_sector_size(size) ? size : MIN_SIZE);
}

/// The CRC-32C of the sector with the CRC's own bytes as zeros; 0 for a sector cut short.
std::uint32_t computed_crc(std::span<const unsigned char> superblock) {
  const std::uint32_t sector = sector_of(superblock);
  // The 0 returned here is not a checksum to compare against: callers test the length first and
  // report a short sector in their own words.
  if (superblock.size() < sector) return 0;
  constexpr unsigned char ZEROS[4] = {};
  // One running CRC in three pieces, each seeded with the result of the last: bytes 0 to 223, four
  // zeros in place of the stored CRC, then byte 228 to the sector's end. For a 512-byte sector the
  // last piece is 284 bytes; it cannot go negative, since a sector is at least 512.
  std::uint32_t crc = crc32c(superblock.data(), CRC.offset);
  crc = crc32c(ZEROS, CRC.size, crc);
  return crc32c(superblock.data() + CRC.offset + CRC.size, sector - CRC.offset - CRC.size, crc);
}

bool is_version_5(std::span<const unsigned char> superblock) {
  return (number_be(superblock, VERSION) & 0xFU) == VERSION_5;
}

std::string hex_be_field(const field_view& field) {
  // Two digits for each byte, so leading zeros stay visible: a 2-byte field shows 4 digits and an
  // 8-byte one 16.
  return hex_text(field_number_be(field), static_cast<int>(2 * field.spec.size));
}

std::string inode_field(const field_view& field) {
  const std::uint64_t inode = field_number_be(field);
  // All 64 bits set means that no inode is assigned; printing it as a number would look like a
  // real one.
  return inode == UINT64_MAX ? "null" : number_text(inode);
}

std::string version_field(const field_view& field) {
  // For 0xB4A5 the low four bits give version 5, and the remaining 0xB4A0 is named as nlink,
  // align, logv2, extflg, dirv2 and morebits.
  const std::uint64_t version = field_number_be(field);
  return hex_text(version, 4) + " (version " + std::to_string(version & 0xFU) + "; " +
         flags_text(version & ~std::uint64_t{0xF}, VERSION_NAMES) + ")";
}

std::string features2_field(const field_view& field) {
  return flags_text(field_number_be(field), FEATURES2_NAMES);
}
std::string ro_compat_field(const field_view& field) {
  return flags_text(field_number_be(field), RO_COMPAT_NAMES);
}
std::string incompat_field(const field_view& field) {
  return flags_text(field_number_be(field), INCOMPAT_NAMES);
}
std::string log_incompat_field(const field_view& field) {
  return flags_text(field_number_be(field), LOG_INCOMPAT_NAMES);
}

/// Kept little-endian, unlike every other field; shown in stored order, as xfs_db shows it.
std::string crc_field(const field_view& field) {
  const std::string kept = hex_text(be32(field.bytes()), 8);
  if (!is_version_5(field.structure)) return kept + " (not checked: version 4)";
  // Without this test a short sector would be compared with the 0 that computed_crc returns for
  // it, and would be shown as a mismatch.
  if (field.structure.size() < sector_of(field.structure))
    return kept + " (not checked: the sector is cut short)";
  return stored_order_crc_text(field.bytes(), computed_crc(field.structure));
}

/// "block size 3000 is not a power of two from 512 to 65536"
std::string size_check(std::string_view what, std::uint64_t size, std::uint64_t most) {
  return std::string(what) + " " + std::to_string(size) + " is not a power of two from " +
         std::to_string(MIN_SIZE) + " to " + std::to_string(most);
}

// An empty result means the superblock passed. The probe rejects on any entry, while the structure
// listing prints them beside the decoded fields, so each text has to make sense to a reader. Below
// version 5 only the two sizes are checked.
std::vector<std::string> failed_checks(std::span<const unsigned char> superblock) {
  std::vector<std::string> failed;
  const std::uint64_t block = number_be(superblock, BLOCK_SIZE);
  if (!is_block_size(block)) failed.push_back(size_check("block size", block, MAX_BLOCK));
  const std::uint64_t sector = number_be(superblock, SECTOR_SIZE);
  if (!is_sector_size(sector)) failed.push_back(size_check("sector size", sector, MAX_SECTOR));
  if (is_version_5(superblock)) {
    // This must come before the CRC comparison: sector_of gives at least 512, so once it passes,
    // the four bytes at 0xE0 are inside the buffer.
    if (superblock.size() < sector_of(superblock))
      failed.emplace_back("superblock is cut short by the end of the disk");
    else if (le32(superblock.data() + CRC.offset) != computed_crc(superblock))
      failed.emplace_back("superblock CRC does not match");
  }
  return failed;
}

// Accepts the partition only when the magic is there and failed_checks finds nothing. Label and
// UUID are taken from `head`, as both lie within its first 120 bytes.
filesystem_found probe_xfs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (!has_magic(head, XFS_MAGICS)) return {};
  // A version 5 CRC covers the whole sector, which may be more than the first bytes.
  std::vector<unsigned char> superblock = head;
  const std::uint32_t sector = sector_of(superblock);
  if (superblock.size() < sector) {
    std::vector<unsigned char> whole = disk.get(0, sector);
    // When the longer read fails, the first bytes are kept. A version 5 superblock is then
    // rejected as cut short, while an older one can still pass on its sizes alone.
    if (!whole.empty()) superblock = std::move(whole);
  }
  // Only ever shortens. Growing the buffer to the sector size would pad it with zeros and hide
  // that the sector was cut short.
  superblock.resize(std::min<std::size_t>(superblock.size(), sector));
  if (!failed_checks(superblock).empty()) return {};
  return identified(filesystem::xfs, label_at(head, LABEL.offset, LABEL.size),
                    uuid_at(head, UUID.offset));
}

/// The superblock in its sector at `at` from the partition's start. The primary is read again
/// where its sector is more than the first bytes; a secondary is read at the primary's sector
/// size, so that the bytes read stay bounded whatever the copies say.
void add_superblock(partition_bytes& disk, std::vector<unsigned char> bytes, std::uint64_t at,
                    std::string title, const field_context& context,
                    std::vector<structure_fields>& out) {
  const std::uint32_t sector = sector_of(bytes);
  if (at == 0 && bytes.size() < sector) {
    std::vector<unsigned char> whole = disk.get(at, sector);
    if (!whole.empty()) bytes = std::move(whole);
  }
  bytes.resize(std::min<std::size_t>(bytes.size(), sector));
  structure_fields structure;
  // `at` counts from the partition's start, as disk.get does, whereas the listing wants a place on
  // the disk.
  structure.at = context.partition_at + at;
  structure.size = sector;
  structure.title = std::move(title);
  structure.fields = decode_fields(XFS_TABLE, bytes, context);
  structure.failed_checks = failed_checks(bytes);
  out.push_back(std::move(structure));
}

// Unlike the probe, this lists the primary even when its checks fail, so that the reasons can be
// shown. Where the secondaries lie and how many are read is taken from the primary alone.
void xfs_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                    const field_context& context, std::vector<structure_fields>& out) {
  if (!has_magic(head, XFS_MAGICS)) return;
  add_superblock(disk, head, 0, "XFS superblock", context, out);
  const std::uint64_t block = number_be(head, BLOCK_SIZE);
  const std::uint64_t group_bytes = number_be(head, AG_BLOCKS) * block;
  // 64 copies for 512-byte sectors (262144 / 512 = 512, above the limit), but 32 for 8192-byte
  // ones.
  const std::uint64_t most = std::min(MAX_SECONDARIES, MAX_SECONDARY_BYTES / sector_of(head));
  // One more than `most`, because group 0 is the primary and the loop starts at 1.
  const std::uint64_t groups = std::min(number_be(head, AG_COUNT), most + 1);
  // Tested only after the primary has been added, so an unsound block size costs just the
  // secondaries. A group length of 0 would place every copy at the partition's start.
  if (!is_block_size(block) || group_bytes == 0) return;
  for (std::uint64_t group = 1; group < groups; ++group) {
    // Dividing the length avoids a product that could overflow 64 bits. Later groups lie further
    // on still, so the loop ends here.
    if (group_bytes > disk.length / group) break;
    const std::uint64_t at = group * group_bytes;
    std::vector<unsigned char> bytes = disk.get(at, sector_of(head));
    // A group without the magic at its start is left out, and the search goes on with the next
    // one.
    if (!has_magic(bytes, XFS_MAGICS)) continue;
    add_superblock(disk, std::move(bytes), at,
                   "XFS superblock (secondary, group " + std::to_string(group) + ")", context, out);
  }
}

}  // namespace

// The one definition here outside the unnamed namespace: the probe and the structure listing are
// reached through it.
const filesystem_format xfs_format{probe_xfs, nullptr, xfs_structures};
