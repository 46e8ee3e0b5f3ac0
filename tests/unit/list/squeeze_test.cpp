#include "list/squeeze.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/sector_lines.h"

namespace {

std::string repeat_line(std::uint64_t first, std::uint64_t last, std::uint64_t repeated) {
  std::string line(REPEAT_LINE_CAPACITY, '\0');
  line.resize(render_repeat_line(line.data(), first, last, repeated));
  return line;
}

TEST(RepeatLine, BothFormsWithNumbersInFull) {
  EXPECT_EQ(repeat_line(2, 2048, 1), "\n Sectors 2-2048 (2h-800h) are the same as sector 1\r\n");
  EXPECT_EQ(repeat_line(6, 6, 5), "\n Sector 6 (6h) is the same as sector 5\r\n");
  EXPECT_EQ(repeat_line(10, 11, 9), "\n Sectors 10-11 (ah-bh) are the same as sector 9\r\n");
  const std::uint64_t max = UINT64_MAX;
  const std::string longest = repeat_line(max - 1, max, max - 2);
  EXPECT_EQ(
      longest,
      "\n Sectors 18446744073709551614-18446744073709551615 "
      "(fffffffffffffffeh-ffffffffffffffffh) are the same as sector 18446744073709551613\r\n");
  EXPECT_LE(longest.size(), REPEAT_LINE_CAPACITY);
}

TEST(RepeatRun, SameLengthAndBytesOnly) {
  repeat_run run;
  const unsigned char a[SECTOR_SIZE] = {1, 2, 3};
  unsigned char b[SECTOR_SIZE] = {1, 2, 3};
  EXPECT_FALSE(extends_run(run, a, SECTOR_SIZE));  // nothing listed yet
  start_run(run, 7, a, SECTOR_SIZE);
  EXPECT_TRUE(extends_run(run, b, SECTOR_SIZE));
  EXPECT_TRUE(extends_run(run, b, SECTOR_SIZE));
  EXPECT_EQ(run.repeats, 2U);
  EXPECT_FALSE(extends_run(run, b, SECTOR_SIZE - 1));  // a short sector differs
  b[SECTOR_SIZE - 1] = 9;
  EXPECT_FALSE(extends_run(run, b, SECTOR_SIZE));
  EXPECT_EQ(run.repeats, 2U);
  EXPECT_EQ(run.previous_sector, 7U);
}

TEST(RepeatRun, KnowsAFullSectorOfZeros) {
  repeat_run run;
  const unsigned char zeros[SECTOR_SIZE] = {};
  EXPECT_FALSE(run_is_of_zeros(run, SECTOR_SIZE));
  start_run(run, 1, zeros, SECTOR_SIZE - 1);
  EXPECT_FALSE(run_is_of_zeros(run, SECTOR_SIZE));
  start_run(run, 2, zeros, SECTOR_SIZE);
  EXPECT_TRUE(run_is_of_zeros(run, SECTOR_SIZE));
  EXPECT_FALSE(run_is_of_zeros(run, 4096));  // a short sector of 4096-byte ones
  std::vector<unsigned char> large(65536);
  start_run(run, 3, large.data(), large.size());
  EXPECT_TRUE(run_is_of_zeros(run, 65536));
  large[65535] = 1;  // the whole sector is compared, to its last byte
  EXPECT_FALSE(extends_run(run, large.data(), large.size()));
  large[65535] = 0;
  EXPECT_TRUE(extends_run(run, large.data(), large.size()));
}

// A block after a listed sector of sevens, or of zeros (told apart by another path): the
// sectors at its start that repeat it are taken in at once, up to the first that differs (in
// its last byte, too) or is short.
TEST(RepeatRun, ABlockOfRepeatsTakenAtOnce) {
  struct block_case {
    const char* what;
    std::size_t sectors;    // whole sectors of the fill
    std::size_t differing;  // sector index whose last byte differs (sectors: none)
    std::size_t tail;       // bytes of a short last sector of the fill
    std::size_t expected;
  };
  const std::vector<block_case> cases = {
      {"all repeat", 128, 128, 0, 128},       {"one sector", 1, 1, 0, 1},
      {"the first differs", 4, 0, 0, 0},      {"the second differs", 4, 1, 0, 1},
      {"the last differs", 128, 127, 0, 127}, {"a short last sector", 3, 3, 100, 3},
      {"a short sector alone", 0, 0, 100, 0}, {"an odd number of sectors", 5, 5, 0, 5},
  };
  for (const unsigned char fill : {7, 0}) {
    for (const block_case& c : cases) {
      const std::string what = std::string(c.what) + " of " + std::to_string(fill);
      std::vector<unsigned char> block(c.sectors * SECTOR_SIZE + c.tail, fill);
      if (c.differing < c.sectors) block[c.differing * SECTOR_SIZE + SECTOR_SIZE - 1] = 8;
      repeat_run run;
      const std::vector<unsigned char> listed(SECTOR_SIZE, fill);
      start_run(run, 5, listed.data(), SECTOR_SIZE);
      EXPECT_EQ(extend_run_over(run, block.data(), block.size(), SECTOR_SIZE), c.expected) << what;
      EXPECT_EQ(run.repeats, c.expected) << what;
      EXPECT_EQ(run.previous_sector, 5U) << what;
    }
  }
  // A short sector repeats a short one of its length.
  repeat_run run;
  const std::vector<unsigned char> short_sector(100, 7);
  start_run(run, 9, short_sector.data(), short_sector.size());
  EXPECT_EQ(extend_run_over(run, short_sector.data(), short_sector.size(), SECTOR_SIZE), 1U);
  EXPECT_EQ(run.repeats, 1U);
}

}  // namespace
