/*
 * Checks how sectors that could not be read are listed: the single line that names them, the page
 * that holds it, and the run that joins neighbours into one such line. The line and page tests
 * render into a buffer sized by the matching capacity, then cut it to the returned length. The run
 * tests feed sectors in order to one run, whose state carries from each call to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/sector_lines.h"
#include "list/sector_listing.h"
#include "list/unreadable_run.h"
#include "support/reference_page.h"

namespace {

// The renderer writes through a bare pointer, so the string must have its full capacity before the
// call. The returned length then drops the unused zero bytes.
std::string unreadable_line(std::uint64_t first, std::uint64_t last, std::string_view cause) {
  std::string line(page_format::UNREADABLE_LINE_CAPACITY, '\0');
  line.resize(render_unreadable_line(line.data(), first, last, cause));
  return line;
}

TEST(UnreadableLine, BothFormsWithNumbersInFull) {
  EXPECT_EQ(unreadable_line(5, 5, "Input/output error"),
            "\n Sector 5 (5h) could not be read: Input/output error\r\n");
  EXPECT_EQ(unreadable_line(201, 203, "Input/output error"),
            "\n Sectors 201-203 (c9h-cbh) could not be read: Input/output error\r\n");
  // The longest line there can be: both numbers take 20 decimal and 16 hex digits, and the cause
  // is at its limit. The capacity has to cover this one.
  const std::uint64_t max = UINT64_MAX;
  const std::string cause(page_format::UNREADABLE_CAUSE_LIMIT, 'c');
  const std::string longest = unreadable_line(max - 1, max, cause);
  EXPECT_EQ(longest, reference_unreadable_line(max - 1, max, cause));
  EXPECT_LE(longest.size(), page_format::UNREADABLE_LINE_CAPACITY);
}

// The cause is the system's text: bounded, and never a line end or form feed that would split
// the page.
TEST(UnreadableLine, TheCauseStaysOneBoundedLine) {
  // CR, LF, form feed, 0x7f and 0xe9 each become one dot, so the cause keeps its length.
  EXPECT_EQ(unreadable_line(1, 1, "a\r\nb\fc\x7f\xe9"),
            "\n Sector 1 (1h) could not be read: a..b.c..\r\n");
  const std::string overlong(page_format::UNREADABLE_CAUSE_LIMIT + 50, 'x');
  EXPECT_EQ(
      unreadable_line(1, 2, overlong),
      reference_unreadable_line(1, 2, overlong.substr(0, page_format::UNREADABLE_CAUSE_LIMIT)));
  EXPECT_EQ(unreadable_line(1, 1, ""), "\n Sector 1 (1h) could not be read: \r\n");
}

TEST(UnreadablePage, TheHeaderOfItsFirstSectorThenTheLine) {
  // The header's length follows the count, full or 100 bytes, while the line below it stays the
  // same.
  for (const std::size_t count : {SECTOR_SIZE, std::size_t{100}}) {
    // The 4 is the length of the name "disk", which the capacity depends on.
    std::string page(page_capacity(4, SECTOR_SIZE), '\0');
    page.resize(
        render_unreadable_page(page.data(), "disk", 4096, 4100, count, SECTOR_SIZE, "No medium"));
    EXPECT_EQ(page, reference_header("disk", 4096, count) +
                        "\n Sectors 4096-4100 (1000h-1004h) could not be read: No medium\r\n\f")
        << count;
  }
  // Of larger sectors, the header names their size.
  std::string large(page_capacity(4, 4096), '\0');
  large.resize(render_unreadable_page(large.data(), "disk", 3, 4, 4096, 4096, "No medium"));
  EXPECT_EQ(large,
            "\r\n\n File: disk                              Sector:    3 (3h)  Length: 4096 "
            "(1000h)  Sector size: 4096 (1000h)\r\n\n"
            "\n Sectors 3-4 (3h-4h) could not be read: No medium\r\n\f");
  // A very long name, the highest sector numbers and a named sector size together must still fit
  // the capacity.
  const std::string name(5000, 'n');
  const std::string cause(page_format::UNREADABLE_CAUSE_LIMIT, 'c');
  std::string page(page_capacity(name.size(), SECTOR_SIZE), '\0');
  EXPECT_LE(render_unreadable_page(page.data(), name, UINT64_MAX - 1, UINT64_MAX, SECTOR_SIZE,
                                   65536, cause),
            page_capacity(name.size(), SECTOR_SIZE));
}

TEST(UnreadableRun, ConsecutiveFullSectorsWithOneCause) {
  unreadable_run run;
  EXPECT_FALSE(extends_unreadable_run(run, 1, SECTOR_SIZE, SECTOR_SIZE, 5));  // no run yet
  start_unreadable_run(run, 7, SECTOR_SIZE, 5);
  EXPECT_TRUE(extends_unreadable_run(run, 8, SECTOR_SIZE, SECTOR_SIZE, 5));
  EXPECT_TRUE(extends_unreadable_run(run, 9, SECTOR_SIZE, SECTOR_SIZE, 5));
  // Sector 10 is next in order, so only the cause refuses it.
  EXPECT_FALSE(extends_unreadable_run(run, 10, SECTOR_SIZE, SECTOR_SIZE, 6));  // another cause
  // A readable sector between.
  EXPECT_FALSE(extends_unreadable_run(run, 11, SECTOR_SIZE, SECTOR_SIZE, 5));
  EXPECT_FALSE(extends_unreadable_run(run, 10, 100, SECTOR_SIZE, 5));  // the short last sector
  // The refused calls left the run as it was, at 7 to 9. Its count is the length of one sector,
  // not the sum of three.
  EXPECT_EQ(run.first, 7U);
  EXPECT_EQ(run.last, 9U);
  EXPECT_EQ(run.count, SECTOR_SIZE);
  // A short sector starts a run that nothing lengthens.
  start_unreadable_run(run, 10, 100, 5);
  EXPECT_FALSE(extends_unreadable_run(run, 11, SECTOR_SIZE, SECTOR_SIZE, 5));
  // With 4096-byte sectors a 512-byte one is a short last sector, and 4096 bytes are whole.
  start_unreadable_run(run, 3, 4096, 5);
  EXPECT_TRUE(extends_unreadable_run(run, 4, 4096, 4096, 5));
  EXPECT_FALSE(extends_unreadable_run(run, 5, 512, 4096, 5));
  // A run begun by a 512-byte sector is already closed, though sector 4 follows directly and has
  // the same length.
  start_unreadable_run(run, 3, 512, 5);
  EXPECT_FALSE(extends_unreadable_run(run, 4, 512, 4096, 5));
}

}  // namespace
