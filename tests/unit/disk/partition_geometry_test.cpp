/*
 * Checks how a partition's LBAs, counted in the sector size of its table, turn into bytes and into
 * sectors of the size in force. One table sends the same partitions through the fit check, the
 * sector range and the byte extent, so that the three can be seen to agree. The other tests go to
 * the end of the 64-bit range, where the fit must stay exact while positions and sizes saturate.
 */
#include "disk/partition_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// The two LBAs are what these tests vary, and the last one is part of the partition.
partition part(std::uint64_t first, std::uint64_t last) {
  return {1, first, last, 0x83, {}, {}};
}

TEST(PartitionGeometry, SectorsBytesAndFit) {
  struct geometry_case {
    std::uint64_t first_lba, last_lba;
    std::uint32_t table, in_force;
    bool fits;
    std::uint64_t sector_first, sector_last;  // the program's numbers, from 1
    std::uint64_t byte_first, byte_last;      // from 0
  };
  // In the second row LBA 2048 is byte 1048576, which is sector 256 of 4096 bytes from 0 and so
  // 257 from 1. The last byte, 34603007, falls in sector 8448. Where the partition does not fit,
  // the range still names the sectors it touches, and the bytes stay exact.
  const geometry_case cases[] = {
      {2048, 67583, 512, 512, true, 2049, 67584, 1048576, 34603007},
      {2048, 67583, 512, 4096, true, 257, 8448, 1048576, 34603007},
      // Starts and ends inside 4096-byte sector 257: LBAs 2048 and 2052-2055 are not its own.
      {2049, 2051, 512, 4096, false, 257, 257, 1049088, 1050623},
      {2048, 2050, 512, 4096, false, 257, 257, 1048576, 1050111},  // ends inside
      {2049, 2055, 512, 4096, false, 257, 257, 1049088, 1052671},  // starts inside
      {2049, 2050, 512, 1024, false, 1025, 1026, 1049088, 1050111},
      {2050, 2053, 512, 1024, true, 1026, 1027, 1049600, 1051647},
      {256, 1279, 4096, 512, true, 2049, 10240, 1048576, 5242879},  // a 4096 table at 512
      {0, MAX, 512, 512, true, 1, MAX - 1, 0, MAX},                 // the end saturates below MAX
  };
  for (const geometry_case& c : cases) {
    const partition p = part(c.first_lba, c.last_lba);
    const auto label = std::to_string(c.first_lba) + "-" + std::to_string(c.last_lba) + " @" +
                       std::to_string(c.in_force);
    EXPECT_EQ(fits_sectors(p, c.table, c.in_force), c.fits) << label;
    const sector_range range = partition_sectors_in_force(p, c.table, c.in_force);
    EXPECT_EQ(range.first, c.sector_first) << label;
    EXPECT_EQ(range.last, c.sector_last) << label;
    const partition_extent bytes = bytes_of(p, c.table);
    EXPECT_EQ(bytes.first, c.byte_first) << label;
    EXPECT_EQ(bytes.last, c.byte_last) << label;
  }
}

TEST(PartitionGeometry, FitIsExactPastSixtyFourBits) {
  // The end, last + 1, is 2^64 here: a multiple of every sector size.
  EXPECT_TRUE(fits_sectors(part(MAX - 7, MAX), 512, 4096));
  // A sector of 4096 bytes holds 8 of 512, and MAX - 5 is 2^64 - 6, no multiple of 8: the start
  // fails though the end is fine.
  EXPECT_FALSE(fits_sectors(part(MAX - 5, MAX), 512, 4096));
  // Now the start fits, but the end, last + 1, is 2^64 - 1.
  EXPECT_FALSE(fits_sectors(part(MAX - 7, MAX - 1), 512, 4096));
  EXPECT_TRUE(fits_sectors(part(MAX - 1, MAX), 512, 1024));
  const partition_extent bytes = bytes_of(part(MAX - 5, MAX), 512);
  // 512 times the LBA is far past 64 bits, so both ends stay at MAX instead of wrapping to a small
  // offset.
  EXPECT_EQ(bytes.first, MAX);
  EXPECT_EQ(bytes.last, MAX);
}

TEST(PartitionGeometry, ByteCountSaturates) {
  EXPECT_EQ(byte_count(part(2049, 2051), 512), 1536U);
  // The count of sectors, last - first + 1, is 2^64 here and would wrap to 0 in 64 bits, giving an
  // empty partition.
  EXPECT_EQ(byte_count(part(0, MAX), 512), MAX);
  // The count is taken before the multiplication, so one sector at the highest LBA still has its
  // exact size.
  EXPECT_EQ(byte_count(part(MAX, MAX), 4096), 4096U);
  EXPECT_EQ(saturating_multiply(MAX / 2, 3), MAX);
  EXPECT_EQ(saturating_multiply(0, MAX), 0U);
}

}  // namespace
