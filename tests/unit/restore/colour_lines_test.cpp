/*
 * Checks the readers that the restore applies to single lines of a listing. Colour escapes are
 * taken off first, anywhere in an ordinary line but only at the ends of a header. Then come the
 * "was" lines, which hold bytes that differ from FILE's: their cells are read over FILE's bytes to
 * give back the other ones, and a malformed line is reported as a fault.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "restore/line_readers.h"

namespace {

TEST(ColourLines, SgrSequencesAreTakenOff) {
  struct strip {
    std::string_view line;
    std::string_view plain;
  };
  const strip cases[] = {
      {"no escape", "no escape"},
      {"\x1b[0;36m41\x1b[0m *", "41 *"},
      {"\x1b[m\x1b[1;2;3mA\x1b[7m", "A"},
      {"\x1b[2JA", "\x1b[2JA"},  // not SGR: kept, a fault of its line
      {"\x1b[12", "\x1b[12"},    // cut short
      {"A\x1b", "A\x1b"},
      {"\x1b[3;xm", "\x1b[3;xm"},
  };
  // One buffer serves all the cases, so a result must not depend on what an earlier line left in
  // it.
  std::vector<char> scratch;
  for (const strip& c : cases) EXPECT_EQ(without_colour(c.line, scratch), c.plain) << c.line;
}

TEST(ColourLines, AHeaderLosesOnlyTheEscapesAroundIt) {
  // The escape before the "b" is part of the file's name and has to stay, while those at both ends
  // go, along with the CR after the last.
  EXPECT_EQ(without_outer_colour("\x1b[1m File: a\x1b[31mb  Sector\x1b[0m\r"),
            " File: a\x1b[31mb  Sector");
  EXPECT_EQ(without_outer_colour(" File: \x1b[0m"), " File: ");
  EXPECT_EQ(without_outer_colour(" File: x\r\r"), " File: x");
  EXPECT_EQ(without_outer_colour("\x1b[1m"), "");
}

TEST(ColourLines, OtherLinesAreReadCellByCell) {
  // The first byte is 0x41, shown as "A", and each other byte equals its index, so a byte kept
  // from FILE is easy to tell in the results.
  const std::array<unsigned char, 16> file = {0x41, 1, 2,  3,  4,  5,  6,  7,
                                              8,    9, 10, 11, 12, 13, 14, 15};
  struct other_case {
    std::string line;
    // How many bytes the line covers; a cell beyond them is a fault, as with the second cell where
    // this is 1.
    std::size_t expected;
    listing_fault fault;
    std::array<unsigned char, 2> first_two;  // what `undone` then holds
  };
  const other_case cases[] = {
      {" was  * 00                                              *    *.               *",
       16,
       listing_fault::none,
       {0, 1}},
      {" was  * 00 ff                                           *    *..              *",
       16,
       listing_fault::none,
       {0, 0xff}},
      {" was  *    -- -- -- -- -- -- ----- -- -- -- -- -- -- -- *    *                *",
       16,
       listing_fault::none,
       {0x41, 1}},
      {" was  * 00 --" + std::string(42, ' ') + " *    *. *", 2, listing_fault::none, {0, 1}},
      // FILE's own byte, nothing shown, a cell after "--", a cell past the line's bytes.
      {" was  * 41                                              *    *A               *",
       16,
       listing_fault::bad_other_line,
       {0x41, 1}},
      {" was  *                                                 *    *                *",
       16,
       listing_fault::bad_other_line,
       {0x41, 1}},
      {" was  * -- 00                                           *    *                *",
       16,
       listing_fault::bad_other_line,
       {0x41, 1}},
      {" was  *    00" + std::string(42, ' ') + " *    * *",
       1,
       listing_fault::bad_other_line,
       {0x41, 1}},
      {" was  * 0g                                              *    *.               *",
       16,
       listing_fault::bad_other_line,
       {0x41, 1}},
      {"  was  * 00                                              *    *.               *",
       16,
       listing_fault::bad_other_line,
       {0x41, 1}},
  };
  for (const other_case& c : cases) {
    // Starting from FILE's bytes shows that a blank cell or "--" leaves FILE's byte in place: a
    // lone 00 in the first cell gives 0, 1.
    std::array<unsigned char, 16> undone = file;
    EXPECT_EQ(read_other_line(c.line, 0, c.expected, file.data(), undone.data()), c.fault)
        << c.line;
    // After a fault the bytes are not looked at, so first_two only fills the row there.
    if (c.fault == listing_fault::none) {
      EXPECT_EQ(undone[0], c.first_two[0]) << c.line;
      EXPECT_EQ(undone[1], c.first_two[1]) << c.line;
    }
  }
  // Under a wide line (offset 0x1000 up) the line has a column more.
  std::array<unsigned char, 16> undone = file;
  EXPECT_EQ(read_other_line("  was  * 00                                              *    *. "
                            "              *",
                            256, 16, file.data(), undone.data()),
            listing_fault::none);
  // The start of the line is enough to tell the kinds apart, with no cells after it.
  EXPECT_TRUE(is_other_line(" was  * "));
  EXPECT_FALSE(is_other_line("   0  * "));
}

}  // namespace
