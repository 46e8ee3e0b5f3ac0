// The blocks of fields at the ends of pages: which page each field goes on, its range within
// that page's sector, the title and failed checks, the colour around each line's text, the
// bound on a page's lines, and text that could break a line made one line.
#include "list/field_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "list/listing_limits.h"

namespace {

std::string rendered(page_fields& fields, std::uint64_t sector, bool colour) {
  const block_span span = blocks_of(fields, sector);
  std::string text(blocks_capacity(fields, span), '\0');
  text.resize(render_blocks(text.data(), fields, span, colour));
  return text;
}

/// A superblock of 1024 bytes at byte 1024: sectors 3 and 4 at 512 bytes.
structure_fields superblock() {
  return {1024,
          1024,
          "ext4 superblock",
          {{0, 3, "inodes", "128 (0x80)"},
           {0x1fe, 0x201, "across", "7 (0x7)"},
           {0x238, 0x239, "magic", "0xef53"}},
          {"its checksum does not match"}};
}

TEST(FieldBlocks, EachFieldOnThePageWhereItStarts) {
  const std::vector<structure_fields> found = {superblock()};
  page_fields fields = make_page_fields(found, 512);
  EXPECT_EQ(rendered(fields, 3, false),
            "\n Fields of the ext4 superblock\r\n"
            " ! its checksum does not match\r\n"
            " = 000-003  inodes: 128 (0x80)\r\n"
            " = 1fe-201  across: 7 (0x7)\r\n");
  EXPECT_EQ(rendered(fields, 4, false),
            "\n Fields of the ext4 superblock\r\n"
            " = 038-039  magic: 0xef53\r\n");
  EXPECT_EQ(block_sectors(fields, 1, 100), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(block_sectors(fields, 4, 4), (std::vector<std::uint64_t>{4}));
}

TEST(FieldBlocks, SeveralStructuresOnOnePageInOrder) {
  const std::vector<structure_fields> found = {
      {0, 512, "MBR", {{0x1fe, 0x1ff, "signature", "0xaa55 (55 aa)"}}, {}},
      {512, 512, "GPT header (primary)", {{0, 7, "signature", "\"EFI PART\""}}, {}},
      {8192, 16, "later", {{0x10000 - 8192, 0x10000 - 8192, "far", "1"}}, {}},
  };
  page_fields fields = make_page_fields(found, 4096);
  EXPECT_EQ(rendered(fields, 1, false),
            "\n Fields of the MBR\r\n"
            " = 1fe-1ff  signature: 0xaa55 (55 aa)\r\n"
            "\n Fields of the GPT header (primary)\r\n"
            " = 200-207  signature: \"EFI PART\"\r\n");
  // The "later" structure's title stays with its first byte's page, its field on its own.
  EXPECT_EQ(rendered(fields, 3, false), "\n Fields of the later\r\n");
  EXPECT_EQ(rendered(fields, 17, false),
            "\n Fields of the later\r\n"
            " = 000-000  far: 1\r\n");
}

TEST(FieldBlocks, PagesNotListedArePassedOver) {
  const std::vector<structure_fields> found = {superblock()};
  page_fields fields = make_page_fields(found, 512);
  EXPECT_EQ(rendered(fields, 1, false), "");
  EXPECT_EQ(rendered(fields, 4, false),
            "\n Fields of the ext4 superblock\r\n"
            " = 038-039  magic: 0xef53\r\n");
  EXPECT_EQ(rendered(fields, 3, false), "");
}

TEST(FieldBlocks, ColourStandsAroundTheTextAlone) {
  const std::vector<structure_fields> found = {
      {0, 512, "MBR", {{0x1fe, 0x1ff, "signature", "0xaa55"}}, {"a check"}}};
  page_fields fields = make_page_fields(found, 512);
  EXPECT_EQ(rendered(fields, 1, true),
            "\n\x1b[1;34m Fields of the MBR\x1b[0m\r\n"
            "\x1b[1;34m ! a check\x1b[0m\r\n"
            "\x1b[1;34m = 1fe-1ff  signature: 0xaa55\x1b[0m\r\n");
}

TEST(FieldBlocks, NothingInAValueCanEndALine) {
  const std::vector<structure_fields> found = {
      {0, 16, "odd\ftitle", {{0, 1, "name\r", "a\nb\x1b[31m\x7f"}}, {"\fcheck"}}};
  page_fields fields = make_page_fields(found, 512);
  EXPECT_EQ(rendered(fields, 1, false),
            "\n Fields of the odd?title\r\n"
            " ! ?check\r\n"
            " = 000-001  name?: a?b?[31m?\r\n");
}

TEST(FieldBlocks, APageHoldsAtMostItsBoundOfLines) {
  structure_fields many{0, 512, "many", {}, {}};
  for (std::uint32_t i = 0; i < 2 * MAX_FIELD_LINES; ++i)
    many.fields.push_back({i % 512, i % 512, "f", "v"});
  structure_fields after{100, 4, "after", {{0, 3, "g", "w"}}, {}};
  const std::vector<structure_fields> found = {many, after};
  page_fields fields = make_page_fields(found, 512);
  const std::string text = rendered(fields, 1, false);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // The block's title and its lines, the empty line above it.
  EXPECT_EQ(lines, MAX_FIELD_LINES + 1);
  EXPECT_TRUE(text.ends_with(" ! more fields than one page shows\r\n"));
  EXPECT_EQ(text.find("after"), std::string::npos);
}

}  // namespace
