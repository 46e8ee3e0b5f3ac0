/*
 * Builds XFS and Btrfs superblocks byte by byte and compares the decoded places, titles, field
 * lines and failed checks with exact expected text. The XFS tests fill a disk_image held in
 * memory, seal its CRC where one is wanted, and pass it to structures_of. The Btrfs tests use
 * sparse_disk instead, whose read callback makes up a disk of hundreds of gigabytes from a few
 * 4096-byte pieces. Sealing has to come after the last change to the covered bytes; a test that
 * wants a mismatch changes a byte afterwards. Both kinds of disk record reads past their end in
 * read_outside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "disk/crc32c.h"
#include "superblock_fields.h"

namespace {

// Eight lower-case digits with leading zeros, as the CRC lines print them: 0x1f becomes
// 0x0000001f. That is ten characters and a terminator, so 16 bytes are enough.
std::string hex8(std::uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", n);
  return text;
}

// --- XFS ---

struct xfs_shape {
  std::uint32_t block;
  std::uint32_t ag_blocks;
  std::uint32_t ag_count;
  // The low four bits hold the version number and the rest are feature bits: 0xB4A5 is version 5
  // and 0xB4A4 is version 4 with the same features. The CRC is checked for version 5 but not for
  // version 4.
  std::uint16_t version;
  std::uint16_t sector;
};

// Writes the magic and the five numbers that decide how a superblock is checked and where its
// copies lie, big-endian as XFS keeps them. The CRC's place is left alone, so a version 5 image
// fails its CRC check until set_xfs_crc has run.
void put_xfs(disk_image& image, std::size_t at, const xfs_shape& shape) {
  image.text(at, "XFSB");
  put_be32(image, at + 0x04, shape.block);
  put_be32(image, at + 0x54, shape.ag_blocks);
  put_be32(image, at + 0x58, shape.ag_count);
  put_be16(image, at + 0x64, shape.version);
  put_be16(image, at + 0x66, shape.sector);
}

/// The CRC-32C of the sector with the CRC's place as zeros, kept little-endian.
std::uint32_t set_xfs_crc(disk_image& image, std::size_t at, std::size_t sector) {
  // Clearing the old value first makes the sum independent of what was stored, so sealing twice
  // gives the same CRC.
  image.put32(at + 0xE0, 0);
  const std::uint32_t crc = crc32c(image.bytes.data() + at, sector);
  image.put32(at + 0xE0, crc);
  return crc;
}

TEST(XfsFields, ValuesByName) {
  disk_image image(8192);
  put_xfs(image, 0, {4096, 19200, 1, 0xB4A5, 512});
  put_be64(image, 0x08, 76800);
  put_be64(image, 0x38, 128);
  // All bits set is how XFS writes "no inode", hence the expected "null" rather than a number.
  put_be64(image, 0x40, UINT64_MAX);
  // The byte 0x01 cannot be printed, so the name is expected as "xfs?lab".
  image.text(0x6C, "xfs\x01lab");
  // 0x18A is 0x100 + 0x80 + 0x8 + 0x2, four bits with a name each.
  put_be32(image, 0xC8, 0x18A);
  put_be32(image, 0xD4, 0xD);
  // 0x8000000B is 0x1 + 0x2 + 0x8, which have names, and the top bit, which has none and must
  // appear as a number instead of being dropped.
  put_be32(image, 0xD8, 0x8000000B);
  for (std::size_t i = 0; i < 16; ++i) image.bytes[0x20 + i] = static_cast<unsigned char>(0xF0 + i);
  // Sealed after the last field is written; a put below this line would make failed_checks
  // non-empty.
  const std::uint32_t crc = set_xfs_crc(image, 0, 512);

  const std::vector<structure_fields> found = structures_of(image);
  ASSERT_EQ(places_of(found), (std::vector<placed>{{0, "XFS superblock"}}));
  EXPECT_EQ(found[0].size, 512U);
  EXPECT_TRUE(found[0].failed_checks.empty());
  const std::pair<std::string, std::string> cases[] = {
      {"magic", "000-003  magic: 0x58465342"},
      {"block size", "004-007  block size: 4096 (0x1000)"},
      {"data blocks", "008-00f  data blocks: 76800 (0x12c00)"},
      {"UUID", "020-02f  UUID: f0f1f2f3-f4f5-f6f7-f8f9-fafbfcfdfeff"},
      {"root inode", "038-03f  root inode: 128 (0x80)"},
      {"realtime bitmap inode", "040-047  realtime bitmap inode: null"},
      {"version",
       "064-065  version: 0xb4a5 (version 5; nlink, align, logv2, extflg, dirv2, morebits)"},
      {"sector size", "066-067  sector size: 512 (0x200)"},
      {"name", "06c-077  name: \"xfs?lab\""},
      {"more features", "0c8-0cb  more features: lazysbcount, attr2, projid32bit, crc"},
      {"read-only compatible features",
       "0d4-0d7  read-only compatible features: finobt, reflink, inobtcount"},
      {"incompatible features",
       "0d8-0db  incompatible features: ftype, sparse, bigtime, 0x80000000"},
      {"CRC", "0e0-0e3  CRC: " + hex8(crc) + " (matches)"},
  };
  // Looking fields up by name keeps the test independent of their order and of fields it does not
  // list.
  for (const auto& [name, line] : cases) EXPECT_EQ(field_text(found[0], name), line);
}

TEST(XfsFields, CrcOverItsOwnSector) {
  // 8192-byte sectors: more than the first bytes read, so the rest is read for the check.
  for (const std::uint16_t sector : {512, 4096, 8192}) {
    disk_image image(16384);
    put_xfs(image, 0, {4096, 16, 1, 0xB4A5, sector});
    // A non-zero last byte, set before sealing, ties the CRC to the full sector length: for 8192
    // it is byte 8191.
    image.bytes[sector - 1] = 0x5A;
    set_xfs_crc(image, 0, sector);
    std::vector<structure_fields> found = structures_of(image);
    ASSERT_EQ(found.size(), 1U) << sector;
    EXPECT_EQ(found[0].size, sector);
    EXPECT_TRUE(found[0].failed_checks.empty()) << sector;
    image.bytes[sector - 1] = 0x5B;  // the sector's last byte, covered by the CRC
    found = structures_of(image);
    // The whole list is compared, so the mismatch must be the only failure.
    EXPECT_EQ(found[0].failed_checks, std::vector<std::string>{"superblock CRC does not match"})
        << sector;
  }
}

TEST(XfsFields, FailedChecksNamed) {
  struct check_case {
    xfs_shape shape;
    // Exactly the messages expected, in order; empty when the superblock passes.
    std::vector<std::string> failed;
    // The expected CRC line, or empty when the case does not compare it.
    std::string crc;
  };
  // The two cases with a bad size are version 4, so the arbitrary CRC written below cannot add a
  // second message to theirs.
  const check_case cases[] = {
      {{4096, 16, 1, 0xB4A4, 512}, {}, "0e0-0e3  CRC: 0x12345678 (not checked: version 4)"},
      {{3000, 16, 1, 0xB4A4, 512}, {"block size 3000 is not a power of two from 512 to 65536"}, ""},
      {{4096, 16, 1, 0xB4A4, 100}, {"sector size 100 is not a power of two from 512 to 32768"}, ""},
      {{4096, 16, 1, 0xB4A5, 512}, {"superblock CRC does not match"}, ""},
  };
  for (const check_case& c : cases) {
    disk_image image(8192);
    put_xfs(image, 0, c.shape);
    image.put32(0xE0, 0x12345678);
    const std::vector<structure_fields> found = structures_of(image);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].failed_checks, c.failed) << c.shape.block;
    if (!c.crc.empty()) {
      EXPECT_EQ(field_text(found[0], "CRC"), c.crc);
    }
  }
  disk_image cut(256);  // a version 5 superblock the disk's end cuts short
  put_xfs(cut, 0, {4096, 16, 1, 0xB4A5, 512});
  const std::vector<structure_fields> found = structures_of(cut);
  ASSERT_EQ(found.size(), 1U);
  // Only the cut is reported, not a CRC mismatch as well, since a sum over 512 bytes cannot be
  // computed from 256.
  EXPECT_EQ(found[0].failed_checks,
            std::vector<std::string>{"superblock is cut short by the end of the disk"});
  EXPECT_EQ(field_text(found[0], "CRC"),
            "0e0-0e3  CRC: 0x00000000 (not checked: the sector is cut short)");
  // The CRC at bytes 224 to 227 still lies on the disk and is shown, but this field does not fit
  // whole before byte 256.
  EXPECT_EQ(field_text(found[0], "metadata UUID"), "absent");
  EXPECT_FALSE(cut.read_outside);
}

TEST(XfsFields, SecondariesAtEachGroupsStart) {
  // 512-byte blocks, 16 a group: groups at 8 KiB steps; group 2 lost its superblock.
  disk_image image(32768);
  // 16 blocks of 512 bytes put group n at n * 8192. Group 2, at 16384, stays zeros: it must be
  // skipped without ending the search or renumbering group 3.
  const xfs_shape shape{512, 16, 4, 0xB4A4, 512};
  put_xfs(image, 0, shape);
  put_xfs(image, 8192, shape);
  put_xfs(image, 24576, shape);
  EXPECT_EQ(places_of(structures_of(image)),
            (std::vector<placed>{{0, "XFS superblock"},
                                 {8192, "XFS superblock (secondary, group 1)"},
                                 {24576, "XFS superblock (secondary, group 3)"}}));
  // 32 KiB sectors: eight copies of them at most, 256 KiB.
  disk_image large_sectors(std::size_t{100} * 32768);
  // 64 blocks of 512 bytes make each group 32768 bytes, exactly one sector, so the 100 superblocks
  // lie back to back.
  const xfs_shape large{512, 64, 100, 0xB4A4, 32768};
  for (std::size_t group = 0; group < 100; ++group) put_xfs(large_sectors, group * 32768, large);
  const std::vector<structure_fields> copies = structures_of(large_sectors);
  // The primary and eight copies, although 99 copies are on the disk.
  ASSERT_EQ(copies.size(), 9U);
  EXPECT_EQ(copies.back().title, "XFS superblock (secondary, group 8)");
  EXPECT_EQ(copies.back().size, 32768U);
  // Groups past the disk, or absurdly many, read nothing beyond it.
  for (const xfs_shape& absurd :
       {xfs_shape{65536, 0xFFFFFFFF, 0xFFFFFFFF, 0xB4A4, 512},
        xfs_shape{512, 1, 0xFFFFFFFF, 0xB4A4, 512}, xfs_shape{512, 0, 0xFFFFFFFF, 0xB4A4, 512}}) {
    // The first shape's groups lie about 2^48 bytes apart, and that times the group count passes
    // 2^64. The second has 512-byte groups, with 63 candidate places on this disk and no magic in
    // them. The third has groups of zero blocks, so their computed starts fall on byte 0, and the
    // primary must not be listed again as a copy.
    disk_image other(32768);
    put_xfs(other, 0, absurd);
    const std::vector<structure_fields> found = structures_of(other);
    EXPECT_EQ(found.size(), 1U);
    EXPECT_FALSE(other.read_outside);
  }
}

// --- Btrfs ---

constexpr std::uint64_t PRIMARY = 65536;
constexpr std::uint64_t MIRROR_1 = std::uint64_t{64} << 20U;
// The 64-bit operand is needed: 256 << 30 is 2^38, too large for a 32-bit int.
constexpr std::uint64_t MIRROR_2 = std::uint64_t{256} << 30U;

/// A Btrfs superblock that names `at` as its place, its checksum right.
std::vector<unsigned char> btrfs_superblock(std::uint64_t at) {
  disk_image sb(4096);
  sb.put64(0x30, at);
  // Bit 0 and bit 32, shown as WRITTEN and SEEDING; the second shows that the upper half of the
  // 64-bit field is decoded too.
  sb.put64(0x38, 0x1 | std::uint64_t{1} << 32U);
  sb.text(0x40, "_BHRfS_M");
  // 0x341 is 0x200 + 0x100 + 0x40 + 0x1, four named flags; 0x100000 has no name and is expected as
  // a number.
  sb.put64(0xBC, 0x341 | 0x100000);
  sb.text(0x12B, "btr");
  for (std::size_t i = 0; i < 16; ++i) sb.bytes[0x20 + i] = static_cast<unsigned char>(i);
  // Last, because it covers bytes 32 to 4095. The checksum's own 32 bytes are outside that range,
  // so unlike the XFS one it needs no clearing first. The type at 0xC4 stays 0, which means
  // crc32c.
  sb.put32(0, crc32c(sb.bytes.data() + 32, 4096 - 32));
  return sb.bytes;
}

/// A disk of `size` bytes, zeros but for the pieces put in it.
struct sparse_disk {
  std::uint64_t size;
  // Start on the disk and contents. A piece may run past `size`, since the read below refuses such
  // bytes; where pieces overlap, the later one wins.
  std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>> pieces;
  // Stays set once a read has failed, across later calls of structures().
  bool read_outside = false;

  std::vector<structure_fields> structures() {
    const read_bytes read = [this](std::uint64_t offset, unsigned char* out, std::size_t n) {
      // The offset is tested first so that size - offset cannot wrap. Adding offset and n instead
      // could overflow and let a bad read through.
      if (offset > size || n > size - offset) {
        read_outside = true;
        return false;
      }
      std::fill(out, out + n, 0);
      for (const auto& [at, bytes] : pieces) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          // Only the overlap is copied, so a read may start or end in the middle of a piece.
          if (at + i >= offset && at + i < offset + n) out[at + i - offset] = bytes[i];
        }
      }
      return true;
    };
    std::vector<structure_fields> found;
    filesystem_structures(read, size, field_context{0, 512, 512}, found);
    return found;
  }
};

TEST(BtrfsFields, ValuesByName) {
  // A disk of 1 MiB ends before the first mirror at 64 MiB, so only the primary can be found.
  sparse_disk disk{1 << 20, {{PRIMARY, btrfs_superblock(PRIMARY)}}};
  const std::vector<structure_fields> found = disk.structures();
  ASSERT_EQ(places_of(found), (std::vector<placed>{{PRIMARY, "Btrfs superblock"}}));
  EXPECT_EQ(found[0].size, 4096U);
  EXPECT_TRUE(found[0].failed_checks.empty());
  const std::uint32_t sum = le32(disk.pieces[0].second.data());
  const std::pair<std::string, std::string> cases[] = {
      {"checksum", "000-01f  checksum: " + hex8(sum) + " (matches)"},
      {"filesystem UUID", "020-02f  filesystem UUID: 00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"this copy's place (bytes)", "030-037  this copy's place (bytes): 65536 (0x10000)"},
      {"flags", "038-03f  flags: WRITTEN, SEEDING"},
      {"magic", "040-047  magic: \"_BHRfS_M\""},
      {"incompatible flags",
       "0bc-0c3  incompatible flags: MIXED_BACKREF, EXTENDED_IREF, SKINNY_METADATA, NO_HOLES, "
       "0x100000"},
      {"checksum type", "0c4-0c5  checksum type: 0 (crc32c)"},
      {"label", "12b-22a  label: \"btr\""},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(field_text(found[0], name), line);
}

TEST(BtrfsFields, FailedChecksNamed) {
  std::vector<unsigned char> damaged = btrfs_superblock(PRIMARY);
  // Flips one bit of the last covered byte without sealing again.
  damaged[4095] ^= 1U;
  // Its checksum is right for what it holds, so only the named place, 4096 on a copy lying at
  // 65536, can fail.
  std::vector<unsigned char> moved = btrfs_superblock(4096);
  std::vector<unsigned char> other_sum = btrfs_superblock(PRIMARY);
  other_sum[0xC4] = 1;  // xxhash64: not checked
  struct check_case {
    std::vector<unsigned char> superblock;
    std::vector<std::string> failed;
  };
  const check_case cases[] = {
      {damaged, {"superblock checksum does not match"}},
      {moved, {"this copy names its place as byte 4096, not 65536"}},
      {other_sum, {}},
  };
  for (const check_case& c : cases) {
    sparse_disk disk{1 << 20, {{PRIMARY, c.superblock}}};
    const std::vector<structure_fields> found = disk.structures();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].failed_checks, c.failed);
  }
  sparse_disk disk{1 << 20, {{PRIMARY, other_sum}}};
  std::string stored;  // the 32 bytes as they are kept
  // A sum that is not crc32c is expected as 32 separate bytes with spaces between, not as one
  // number. A space, two digits and the terminator just fill byte[4].
  for (std::size_t i = 0; i < 32; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", other_sum[i]);
    stored += byte;
  }
  EXPECT_EQ(field_text(disk.structures()[0], "checksum"),
            "000-01f  checksum: " + stored + " (not checked: not crc32c)");
  EXPECT_EQ(field_text(disk.structures()[0], "checksum type"),
            "0c4-0c5  checksum type: 1 (xxhash64)");
}

TEST(BtrfsFields, MirrorsWhereTheDiskReachesThem) {
  struct mirror_case {
    const char* what;
    std::uint64_t size;
    std::vector<std::uint64_t> copies;
    std::vector<placed> expected;
  };
  const mirror_case cases[] = {
      {"the first mirror",
       MIRROR_1 + 4096,
       {PRIMARY, MIRROR_1},
       {{PRIMARY, "Btrfs superblock"}, {MIRROR_1, "Btrfs superblock (mirror at 64 MiB)"}}},
      {"both",
       MIRROR_2 + 4096,
       {PRIMARY, MIRROR_1, MIRROR_2},
       {{PRIMARY, "Btrfs superblock"},
        {MIRROR_1, "Btrfs superblock (mirror at 64 MiB)"},
        {MIRROR_2, "Btrfs superblock (mirror at 256 GiB)"}}},
      {"a mirror without its magic",
       MIRROR_2 + 4096,
       {PRIMARY, MIRROR_2},
       {{PRIMARY, "Btrfs superblock"}, {MIRROR_2, "Btrfs superblock (mirror at 256 GiB)"}}},
      {"mirrors without the primary", MIRROR_2 + 4096, {MIRROR_1, MIRROR_2}, {}},
  };
  for (const mirror_case& c : cases) {
    sparse_disk disk{c.size, {}};
    // Each copy names its own place; the same bytes at two places would fail the place check.
    for (const std::uint64_t at : c.copies) disk.pieces.emplace_back(at, btrfs_superblock(at));
    const std::vector<structure_fields> found = disk.structures();
    EXPECT_EQ(places_of(found), c.expected) << c.what;
    for (const structure_fields& s : found) EXPECT_TRUE(s.failed_checks.empty()) << s.title;
    EXPECT_FALSE(disk.read_outside) << c.what;
  }
  // A mirror the disk's end cuts short: its fields as far as they go.
  sparse_disk cut{MIRROR_1 + 100, {{PRIMARY, btrfs_superblock(PRIMARY)}}};
  // The piece is whole but the disk ends 100 bytes into it. The magic at bytes 64 to 71 is within
  // reach, the label at byte 299 is not, and the checksum is readable but cannot be verified.
  cut.pieces.emplace_back(MIRROR_1, btrfs_superblock(MIRROR_1));
  const std::vector<structure_fields> found = cut.structures();
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[1].failed_checks,
            std::vector<std::string>{"superblock is cut short by the end of the disk"});
  EXPECT_EQ(field_text(found[1], "magic"), "040-047  magic: \"_BHRfS_M\"");
  EXPECT_EQ(field_text(found[1], "label"), "absent");
  EXPECT_EQ(field_text(found[1], "checksum"),
            "000-01f  checksum: " + hex8(le32(cut.pieces[1].second.data())) +
                " (not checked: the superblock is cut short)");
  EXPECT_FALSE(cut.read_outside);
}

}  // namespace
