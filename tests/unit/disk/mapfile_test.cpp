// The mapfile reader, line by line as a table, and the writer through the reader and back.
#include "disk/mapfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One text and what the reader must make of it. A faulty text yields no map at all, not the blocks
// read before the fault, so `blocks` is left empty in those rows.
struct map_case {
  std::string text;
  std::vector<map_block> blocks;  ///< the blocks read, where it is sound
  std::uint64_t line;             ///< 0: sound; else the line at fault
  std::string what;
};

constexpr map_status DONE = map_status::finished;
constexpr map_status BAD = map_status::bad_sector;

TEST(MapfileReader, ReadsOrSaysWhichLineIsWrong) {
  const std::vector<map_case> cases = {
      // Sound maps: comments anywhere, blanks, every status, the three ways of numbers.
      {"0 +\n", {}, 0, ""},
      {"# c\n0x10 ? 3\n0 0x200 +\n", {{0, 512, DONE}}, 0, ""},
      {"0 +\n0 512 +\n01000 0x200 -\n0x400 1 /\n0x401 0x1FF *\n0x600 0X200 ?\n",
       {{0, 512, DONE},
        {512, 512, BAD},
        {1024, 1, map_status::non_scraped},
        {1025, 511, map_status::non_trimmed},
        {1536, 512, map_status::non_tried}},
       0,
       ""},
      {"\r\n  # indented\r\n0 F\r\n\t0\t0x200\t+\r\n\n", {{0, 512, DONE}}, 0, ""},
      {"0 +\n0x200 0x200 +", {{512, 512, DONE}}, 0, ""},
      {"0 +\n0 0x7FFFFFFFFFFFFFFF -\n", {{0, 0x7FFFFFFFFFFFFFFF, BAD}}, 0, ""},
      {"0 +\n0x7FFFFFFFFFFFFFFF 1 -\n", {{0x7FFFFFFFFFFFFFFF, 1, BAD}}, 0, ""},
      // Faults, with their lines.
      {"", {}, 1, "no status line"},
      {"# a\n\n", {}, 3, "no status line"},
      {"x +\n", {}, 1, "the current position is not a number"},
      {"0\n", {}, 1, "unknown phase in the status line"},
      {"0 ++\n", {}, 1, "unknown phase in the status line"},
      {"0 + x\n", {}, 1, "the pass is not a number"},
      {"0 + 1 2\n", {}, 1, "more than three fields in the status line"},
      {"0 +\n0 0x200\n", {}, 2, "unknown status"},
      {"0 +\n0 0x200 F\n", {}, 2, "unknown status"},
      {"0 +\n0 0x200 +-\n", {}, 2, "unknown status"},
      {"0 +\n0x 1 +\n", {}, 2, "not a number"},
      {"0 +\n08 1 +\n", {}, 2, "not a number"},
      {"0 +\n0xg 1 +\n", {}, 2, "not a number"},
      {"0 +\n+1 1 +\n", {}, 2, "not a number"},
      {"0 +\n0 18446744073709551616 +\n", {}, 2, "not a number"},
      {"0 +\n0 0 +\n", {}, 2, "a block of size 0"},
      {"0 +\n0x8000000000000000 1 +\n", {}, 2, "a block past 2^63"},
      {"0 +\n0x7FFFFFFFFFFFFFFF 2 +\n", {}, 2, "a block past 2^63"},
      {"0 +\n0 1 + x\n", {}, 2, "more than three fields in a block line"},
      {"0 +\n0 2 +\n1 2 -\n", {}, 3, "blocks overlap"},
      {"0 +\n4 2 +\n0 2 -\n", {}, 3, "blocks are not in order"},
      {"0 +\n0 2 +\n# gap\n3 2 -\n", {}, 4, "blocks are not contiguous"},
  };
  for (const map_case& c : cases) {
    const map_reading read = read_mapfile(c.text);
    EXPECT_EQ(read.line, c.line) << c.text;
    EXPECT_EQ(read.what, c.what) << c.text;
    // A map must be there exactly when no line is at fault. The test stops on a mismatch, because
    // the comparisons below read the map.
    ASSERT_EQ(read.map.has_value(), c.line == 0) << c.text;
    if (!read.map) continue;
    // Equal counts come first, since the loop uses one index for both lists.
    ASSERT_EQ(read.map->blocks.size(), c.blocks.size()) << c.text;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(read.map->blocks[i].pos, c.blocks[i].pos) << c.text;
      EXPECT_EQ(read.map->blocks[i].size, c.blocks[i].size) << c.text;
      EXPECT_EQ(read.map->blocks[i].status, c.blocks[i].status) << c.text;
    }
  }
}

TEST(MapfileReader, TakesTheStatusLine) {
  // The comment line and the doubled blanks must not shift the fields. The position is in hex, and
  // the 3 is the pass, which is accepted here but not compared.
  const map_reading read = read_mapfile("# x\n0x1200  /  3\n");
  ASSERT_TRUE(read.map);
  EXPECT_EQ(read.map->current_pos, 0x1200U);
  EXPECT_EQ(read.map->phase, '/');
}

// What the partition readers may take from a rescued image: whole sectors of finished blocks.
TEST(MapfileSectors, OnlyWholeSectorsOfFinishedBlocksAreRescued) {
  // The bad block covers just the first half of the 512-byte sector at 1024, and the finished
  // block at 1280 its second half. The blocks end at 3584 + 100 = 3684, in the middle of a sector.
  const rescue_map map{0,
                       '+',
                       {{0, 1024, DONE},
                        {1024, 256, BAD},
                        {1280, 256, DONE},
                        {1536, 2048, DONE},
                        {3584, 100, DONE}}};
  // A byte range to ask about, and the sector size to widen it to. `end` is where the image ends,
  // which cuts the last sector short.
  struct rescued_case {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t sector_size;
    std::uint64_t end;
    bool rescued;
  };
  // The range is widened to whole sectors before the map is asked. 1000+24 stops at 1024, just
  // short of the bad block, and one byte more brings in sector 1024-1535. The sector at 3584 would
  // run to 4096: with the image ending at 3684 the map covers what there is of it, but with an end
  // of 4096 the bytes from 3684 on belong to no block. An empty range passes.
  const std::vector<rescued_case> cases = {
      {0, 512, 512, 3684, true},     {0, 1024, 512, 3684, true},
      {1000, 24, 512, 3684, true},   {1000, 25, 512, 3684, false},  // into the bad sector
      {1400, 10, 512, 3684, false},   // rescued bytes of a sector that is not
      {1536, 2048, 512, 3684, true},  // across two finished blocks
      {3584, 100, 512, 3684, true},   // the short last sector, to the image's end
      {3584, 100, 512, 4096, false},  // the map ends before the sector does
      {0, 512, 4096, 3684, false},    // a 4096-byte sector holds the bad bytes
      {3684, 1, 512, 8192, false},    // past the map
      {0, 0, 512, 3684, true},
  };
  for (const rescued_case& c : cases) {
    EXPECT_EQ(sectors_rescued(map, c.offset, c.size, c.sector_size, c.end), c.rescued)
        << c.offset << "+" << c.size << " in sectors of " << c.sector_size;
  }
  // A map that starts past the image's start leaves its first sectors not tried.
  const rescue_map late{0, '+', {{512, 512, DONE}}};
  // Bytes 512 to 521 widen to 512-1023, which is the finished block exactly.
  EXPECT_TRUE(sectors_rescued(late, 512, 10, 512, 1024));
  // No block covers bytes 0 to 511, and a gap in the map counts as not rescued.
  EXPECT_FALSE(sectors_rescued(late, 0, 10, 512, 1024));
}

TEST(MapfileWriter, WritesDdrescuesLayout) {
  // The last block ends at 0x1200 + 0x7FFFFFFFFFFFEDFF = 0x7FFFFFFFFFFFFFFF, which gives a size of
  // sixteen hex digits.
  rescue_map map{0x1400,
                 '?',
                 {{0, 0x1000, DONE},
                  {0x1000, 0x200, BAD},
                  {0x1200, 0x7FFFFFFFFFFFEDFF, map_status::non_tried}}};
  // The caller's lines come first, each ended by the writer, and then the writer's own headings.
  // Numbers are padded to eight hex digits and grow past that when they must, as in the last line.
  // The map is given no pass, and 1 is written for it.
  EXPECT_EQ(write_mapfile(map, {"# Mapfile. Created by tulvo", "# Command line: tulvo x"}),
            "# Mapfile. Created by tulvo\n"
            "# Command line: tulvo x\n"
            "# current_pos  current_status  current_pass\n"
            "0x00001400     ?               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00001000  +\n"
            "0x00001000  0x00000200  -\n"
            "0x00001200  0x7FFFFFFFFFFFEDFF  ?\n");
}

TEST(MapfileWriter, WhatItWritesReadsBack) {
  // The maps hold no block, one block, and five contiguous ones that use each status once. The
  // last of these starts at 15 and has the size MAP_POSITION_LIMIT - 15, so it ends on the limit
  // itself, which the reader must still accept.
  const std::vector<rescue_map> maps = {
      {0, '+', {}},
      {512, '+', {{0, 512, DONE}}},
      {7,
       '?',
       {{0, 1, map_status::non_tried},
        {1, 2, map_status::non_trimmed},
        {3, 4, map_status::non_scraped},
        {7, 8, BAD},
        {15, MAP_POSITION_LIMIT - 15, DONE}}},
  };
  for (const rescue_map& map : maps) {
    // The signature is passed in as a comment line. The writer does not add it by itself, as the
    // layout test above shows, and the next line finds the text to be this program's own by it.
    const std::string text = write_mapfile(map, {std::string(MAPFILE_SIGNATURE)});
    EXPECT_TRUE(written_by_this_program(text));
    const map_reading read = read_mapfile(text);
    // The text has to be read back before its fields can be compared, so a failure here ends the
    // test and shows what was written.
    ASSERT_TRUE(read.map) << text;
    EXPECT_EQ(read.map->current_pos, map.current_pos);
    EXPECT_EQ(read.map->phase, map.phase);
    ASSERT_EQ(read.map->blocks.size(), map.blocks.size());
    for (std::size_t i = 0; i < map.blocks.size(); ++i) {
      EXPECT_EQ(read.map->blocks[i].pos, map.blocks[i].pos);
      EXPECT_EQ(read.map->blocks[i].size, map.blocks[i].size);
      EXPECT_EQ(read.map->blocks[i].status, map.blocks[i].status);
    }
  }
  // The opening words "# Mapfile. Created by" are not enough: the name after them decides, and an
  // empty text belongs to no program.
  EXPECT_FALSE(written_by_this_program("# Mapfile. Created by GNU ddrescue version 1.27\n"));
  EXPECT_FALSE(written_by_this_program(""));
}

}  // namespace
