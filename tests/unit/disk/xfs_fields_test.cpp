/*
 * Checks how XFS superblocks are decoded, from images held in memory: the text of the fields, the
 * CRC over one sector, the names of failed checks, and the search for copies at the start of the
 * allocation groups. The tests write a few big-endian fields, seal the CRC if the case needs a
 * valid one, and compare what structures_of returns. The CRC is the one little-endian field
 * written here, and its line is expected with the bytes in stored order. Damage is done after
 * sealing, or the check would pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "disk/crc32.h"
#include "superblock_fields.h"

namespace {

struct xfs_shape {
  std::uint32_t block;
  std::uint32_t ag_blocks;
  std::uint32_t ag_count;
  // The low four bits choose whether the CRC matters: 5 in 0xB4A5 has it checked, 4 in 0xB4A4 does
  // not.
  std::uint16_t version;
  std::uint16_t sector;
};

// Sets only what the decoder needs to accept the superblock and find its copies. Run it before
// set_xfs_crc, as it changes bytes the CRC covers.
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
  // The field lies inside the range summed, so it must be zero while the sum is taken.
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
  // The value for "no inode", expected as "null".
  put_be64(image, 0x40, UINT64_MAX);
  image.text(0x6C, "xfs\x01lab");
  put_be32(image, 0xC8, 0x18A);
  // 0xD is 0x8 + 0x4 + 0x1, three named features.
  put_be32(image, 0xD4, 0xD);
  put_be32(image, 0xD8, 0x8000000B);
  for (std::size_t i = 0; i < 16; ++i) image.bytes[0x20 + i] = static_cast<unsigned char>(0xF0 + i);
  // The returned CRC is not used: the expected line reads the four bytes back from the image as
  // big-endian, which gives their stored order.
  set_xfs_crc(image, 0, 512);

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
      // Little-endian, shown in stored order.
      {"CRC", "0e0-0e3  CRC: " + hex8(be32(image.bytes.data() + 0xE0)) + " (matches)"},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(field_text(found[0], name), line);
}

TEST(XfsFields, CrcOverItsOwnSector) {
  // 8192-byte sectors: more than the first bytes read, so the rest is read for the check.
  for (const std::uint16_t sector : {512, 4096, 8192}) {
    disk_image image(16384);
    put_xfs(image, 0, {4096, 16, 1, 0xB4A5, sector});
    // Marks the end of the sector before sealing, so that a CRC over too few bytes would not match
    // for the larger sectors.
    image.bytes[sector - 1] = 0x5A;
    set_xfs_crc(image, 0, sector);
    std::vector<structure_fields> found = structures_of(image);
    ASSERT_EQ(found.size(), 1U) << sector;
    EXPECT_EQ(found[0].size, sector);
    EXPECT_TRUE(found[0].failed_checks.empty()) << sector;
    image.bytes[sector - 1] = 0x5B;  // the sector's last byte, covered by the CRC
    found = structures_of(image);
    EXPECT_EQ(found[0].failed_checks, std::vector<std::string>{"superblock CRC does not match"})
        << sector;
  }
}

TEST(XfsFields, FailedChecksNamed) {
  struct check_case {
    xfs_shape shape;
    std::vector<std::string> failed;
    // Empty when the CRC line is not compared.
    std::string crc;
  };
  // put32 stores 0x12345678 as the bytes 78 56 34 12, so the version 4 case expects 0x78563412.
  // That case has no failed check although the value is arbitrary.
  const check_case cases[] = {
      {{4096, 16, 1, 0xB4A4, 512}, {}, "0e0-0e3  CRC: 0x78563412 (not checked: version 4)"},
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
  // The cut replaces the CRC mismatch rather than joining it, as the 512 bytes to sum are not
  // there.
  EXPECT_EQ(found[0].failed_checks,
            std::vector<std::string>{"superblock is cut short by the end of the disk"});
  EXPECT_EQ(field_text(found[0], "CRC"),
            "0e0-0e3  CRC: 0x00000000 (not checked: the sector is cut short)");
  EXPECT_EQ(field_text(found[0], "metadata UUID"), "absent");
  // The decoder must stop at byte 256 even though the superblock claims a sector of 512.
  EXPECT_FALSE(cut.read_outside);
}

TEST(XfsFields, SecondariesAtEachGroupsStart) {
  // 512-byte blocks, 16 a group: groups at 8 KiB steps; group 2 lost its superblock.
  disk_image image(32768);
  // Group n starts at n * 16 * 512, so group 3 is at 24576 and ends with the image at 32768.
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
  const xfs_shape large{512, 64, 100, 0xB4A4, 32768};
  for (std::size_t group = 0; group < 100; ++group) put_xfs(large_sectors, group * 32768, large);
  const std::vector<structure_fields> copies = structures_of(large_sectors);
  // One primary and 256 KiB / 32 KiB = 8 copies; the other 91 groups are left out although their
  // superblocks are valid.
  ASSERT_EQ(copies.size(), 9U);
  EXPECT_EQ(copies.back().title, "XFS superblock (secondary, group 8)");
  EXPECT_EQ(copies.back().size, 32768U);
  // Groups past the disk, or absurdly many, read nothing beyond it.
  for (const xfs_shape& absurd :
       {xfs_shape{65536, 0xFFFFFFFF, 0xFFFFFFFF, 0xB4A4, 512},
        xfs_shape{512, 1, 0xFFFFFFFF, 0xB4A4, 512}, xfs_shape{512, 0, 0xFFFFFFFF, 0xB4A4, 512}}) {
    // The shapes try a group offset whose product with the count exceeds 64 bits, groups of one
    // block that crowd the disk, and groups of no blocks, which would place each copy on the
    // primary.
    disk_image other(32768);
    put_xfs(other, 0, absurd);
    const std::vector<structure_fields> found = structures_of(other);
    // Just the primary: a repeat of byte 0 under a group number would make the count larger.
    EXPECT_EQ(found.size(), 1U);
    EXPECT_FALSE(other.read_outside);
  }
}

}  // namespace
