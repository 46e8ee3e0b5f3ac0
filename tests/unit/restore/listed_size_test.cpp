// A listing's sector size comes from its headers: a listing of sectors other than 512 bytes
// names it in each, and the restore places its pages by it; a size given must agree, and a
// listing whose headers name none (512 bytes, or made before they did) is placed at a larger
// given size only where a page of it shows that size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "restore/line_readers.h"
#include "restore/restore.h"
#include "support/listing_builder.h"

namespace {

struct size_case {
  const char* what;
  std::string listing;
  listing_bounds bounds;
  const char* message;         // what the restore says; empty: the listing passes
  std::uint64_t first_offset;  // where the first page's bytes go, where it passes
};

// A listing of `data` in sectors of `size` bytes from sector `first`, its headers naming the size
// unless `old_form`.
std::string listed(const std::vector<unsigned char>& data, std::size_t size, std::uint64_t first,
                   bool old_form = false) {
  listing_shape shape;
  shape.sector_size = size;
  shape.first = first;
  shape.old_form = old_form;
  return listing_of(data, shape);
}

std::vector<size_case> size_cases() {
  const auto hundred = random_bytes(100, 81);
  const auto two = random_bytes(std::size_t{4096} * 2, 82);
  const std::string short_page = listed(hundred, 4096, 3);
  const std::string old_short = listed(hundred, 4096, 3, true);
  const std::string old_long = listed(two, 4096, 3, true);
  const std::string old_long_after = listed(random_bytes(8192, 84), 8192, 4, true);
  std::string edited_size = short_page;
  edited_size.replace(edited_size.find("4096 (1000h)"), 12, "4096 (1001h)");
  std::string stated_512 = short_page;
  stated_512.replace(stated_512.find("4096 (1000h)"), 12, "512 (200h)");
  std::string stated_odd = short_page;
  stated_odd.replace(stated_odd.find("4096 (1000h)"), 12, "3000 (bb8h)");
  std::string too_long = short_page;
  too_long.replace(too_long.find("Length: 100 (64h)"), 17, "Length: 5000 (1388h)");
  listing_bounds disk_4096 = given_size(4096);
  disk_4096.gaps_allowed = true;
  return {
      {"a short 4096-byte page, no size given", short_page, {}, "", 8192},
      {"the same, 4096 given", short_page, given_size(4096), "", 8192},
      {"the same, 512 given", short_page, given_size(512),
       "Bad listing L at line 3: listed with --sector-size=4096", 0},
      {"the same, 65536 given", short_page, given_size(65536),
       "Bad listing L at line 3: listed with --sector-size=4096", 0},
      {"the same, a disk of 4096-byte sectors", short_page, disk_4096, "", 8192},
      {"an old short page, no size given", old_short, {}, "", 1024},
      {"an old short page, 512 given", old_short, given_size(512), "", 1024},
      {"an old short page, 4096 given", old_short, given_size(4096),
       "Bad listing L at line 3: listed with --sector-size=512", 0},
      {"old 4096-byte pages, no size given",
       old_long,
       {},
       "Bad listing L at line 3: length out of range for --sector-size=512; try "
       "--sector-size=4096",
       0},
      {"old 4096-byte pages, 2048 given", old_long, given_size(2048),
       "Bad listing L at line 3: length out of range for --sector-size=2048; try "
       "--sector-size=4096",
       0},
      {"old 4096-byte pages, 4096 given", old_long, given_size(4096), "", 8192},
      {"old 4096-byte pages, 8192 given", old_long, given_size(8192), "", 16384},
      {"a size named twice differently",
       short_page + listed(hundred, 2048, 4),
       {},
       "Bad listing L at line 18: sector size changes",
       0},
      {"a size named, then none",
       listed(two, 4096, 1) + listed(hundred, 512, 3),
       {},
       "Bad listing L at line 779: sector size changes",
       0},
      {"none named, then a size",
       listed(hundred, 512, 1) + listed(hundred, 4096, 2),
       {},
       "Bad listing L at line 18: sector size changes",
       0},
      {"a size named, then an old page longer than it",
       short_page + old_long_after,
       {},
       "Bad listing L at line 18: sector size changes",
       0},
      {"decimal and hex of the size differ",
       edited_size,
       {},
       "Bad listing L at line 3: decimal and hex differ",
       0},
      {"512 named", stated_512, {}, "Bad listing L at line 3: bad page header", 0},
      {"a size --sector-size does not take",
       stated_odd,
       {},
       "Bad listing L at line 3: bad page header",
       0},
      {"a length past the size named",
       too_long,
       {},
       "Bad listing L at line 3: length out of range for --sector-size=4096",
       0},
  };
}

TEST(ListedSize, TheHeadersSayWhereThePagesGo) {
  for (const size_case& c : size_cases()) {
    for (const std::string& form : {c.listing, with_crs_before_lfs(c.listing)}) {
      for (const std::size_t chunk : {std::size_t{7}, std::size_t{100000}}) {
        const parse_result result = parse_in_chunks(form, chunk, c.bounds);
        const std::string said =
            result.finished ? "" : bad_listing_message("L", result.error, false);
        EXPECT_EQ(said, c.message) << c.what << ", chunks of " << chunk;
        if (result.finished) {
          ASSERT_FALSE(result.pages.empty()) << c.what;
          EXPECT_EQ(result.pages.front().offset, c.first_offset) << c.what;
        }
      }
    }
  }
}

// The header's own readings: the size after the length, or none.
TEST(ListedSize, HeaderLineNamesItsSize) {
  const std::string before =
      " File: disk.img" + std::string(24, ' ') + "  Sector:    3 (3h)  Length: ";
  const header_fields named =
      read_header_line(before + "100 (64h)  Sector size: 4096 (1000h)", 512);
  EXPECT_EQ(named.fault, listing_fault::none);
  EXPECT_EQ(named.count, 100U);
  EXPECT_EQ(named.stated_size, 4096U);
  const header_fields none = read_header_line(before + "100 (64h)", 512);
  EXPECT_EQ(none.fault, listing_fault::none);
  EXPECT_EQ(none.stated_size, 0U);
  // A name that holds the label is still the name: the size is read from the right.
  const header_fields in_name =
      read_header_line(" File: x  Sector size: 4096 (1000h)" + std::string(5, ' ') +
                           "  Sector:    3 (3h)  Length: 100 (64h)",
                       512);
  EXPECT_EQ(in_name.fault, listing_fault::none);
  EXPECT_EQ(in_name.stated_size, 0U);
  EXPECT_EQ(read_header_line(before + "100 (64h)  Sector size: 4096", 512).fault,
            listing_fault::bad_page_header);
  EXPECT_EQ(read_header_line(before + "100 (64h)  Sector size: 131072 (20000h)", 512).fault,
            listing_fault::bad_page_header);
}

// A listing from a pipe is not read to its end before its pages are written: an old listing
// with no page longer than 512 bytes is refused before its first page at a larger given size.
TEST(ListedSize, FromAPipeNoPageIsPlacedByAGuess) {
  const std::string old_short = listed(random_bytes(100, 83), 4096, 3, true);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], old_short.data(), old_short.size()),
            static_cast<ssize_t>(old_short.size()));
  close(fds[1]);
  int opened = 0;
  const restore_opener opener = [&opened] {
    ++opened;
    return restore_target{-1, false, false};
  };
  const restore_outcome outcome =
      restore_listing({fds[0], false, false, nullptr, nullptr}, given_size(4096), opener);
  close(fds[0]);
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(bad_listing_message("L", outcome.error, outcome.pages_written),
            "Bad listing L at line 3: listed with --sector-size=512");
}

}  // namespace
