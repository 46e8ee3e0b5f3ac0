// The lines around a listing's pages: the banner and prompts before, the line ends, blanks and
// closing messages after; and the parser taking them, the bounds of OUTPUT, and gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/margins.h"
#include "restore/parser.h"
#include "support/listing_builder.h"

namespace {

TEST(ListingMargins, ClosingLines) {
  struct line_case {
    const char* line;
    bool closing;
  };
  const line_case cases[] = {
      {"", true},
      {" \t  ", true},
      {"\r\r", true},
      {"Read error on disk.img", true},
      {"Read error on disk.img: 3 sectors could not be read", true},
      {"Read error on disk.img: 1 sector could not be read", true},
      {"Write error on /dev/lp0", true},
      {"Found 3 times in 2 sectors", true},
      {"Found 1 time in 1 sector", true},
      {"Not found in disk.img", true},
      {"12 sectors differ", true},
      {"1 sector differs", true},
      {"No sector differs", true},
      {"b.img goes on past the end of a.img", true},
      {"Not rescued in sdb.map: 5 sectors", true},
      {"Not rescued in sdb.map: 1 sector", true},
      {"1 sector differs\rNot rescued in m: 2 sectors", true},
      {"Not rescued", false},
      {"Read error on a\rWrite error on b", true},  // two lines with a lone CR between
      {"Read error on a\rmore", false},
      {"Found many times", false},
      {"Found 3 times in  sectors", false},
      {"Found 3 times in 2 sectors.", false},
      {"sectors differ", false},
      {"Sector 5 is past the end of F", false},
      {"Bad listing a at line 3: cut short", false},
      {" File: x", false},
      {"\f", false},
      {"x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_closing_line(c.line), c.closing) << c.line;
}

TEST(ListingMargins, BannerLinesAndPrompts) {
  EXPECT_TRUE(is_banner_line("tulvo 1.0.0 - sector lister"));
  EXPECT_TRUE(is_banner_line("tulvo unknown - sector lister"));
  EXPECT_TRUE(is_banner_line("This program lists a file in HEX and ASCII."));
  EXPECT_TRUE(is_banner_line("This program turns a listing back into bytes."));
  EXPECT_FALSE(is_banner_line("tulvo  - sector lister"));
  EXPECT_FALSE(is_banner_line("tulvo 1 0 - sector lister"));
  EXPECT_FALSE(is_banner_line("tulvo 1.0.0 - sector lister "));
  EXPECT_FALSE(is_banner_line("This program lists a file."));
  EXPECT_FALSE(is_banner_line(""));
  struct prompt_case {
    const char* line;
    const char* rest;
    bool had;
  };
  const prompt_case cases[] = {
      {"Enter filename: Enter output device: ", "", true},
      {"Enter filename: ", "", true},
      {"Enter output device: ", "", true},
      {"Enter listing: Enter output file: ", "", true},
      {"Enter filename: x", "x", true},
      {"Enter output device: Enter filename: ", "Enter filename: ", true},
      {"Enter filename: Enter filename: ", "Enter filename: ", true},
      {"Enter password: ", "Enter password: ", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool had = false;
    EXPECT_EQ(without_prompts(c.line, had), c.rest) << c.line;
    EXPECT_EQ(had, c.had) << c.line;
  }
}

const std::vector<unsigned char> DATA = random_bytes(3 * SECTOR_SIZE + 100, 77);
const std::string LISTING = listing_of(DATA, {});

// Listings that hold DATA's pages with the program's own lines around them, every way their
// line ends may have become.
TEST(RestoreMargins, AcceptedAroundThePages) {
  const std::string banner =
      "tulvo 1.0.0 - sector lister\nThis program lists a file in HEX and ASCII.\n\n";
  struct margin_case {
    const char* what;
    std::string before;
    std::string after;
  };
  const margin_case cases[] = {
      {"LF after the last form feed", "", "\n"},
      {"CR LF after it", "", "\r\n"},
      {"a lone CR", "", "\r"},
      {"many line ends", "", "\n\r\n\r\n\n\n\n"},
      {"spaces and tabs", "", " \t\n\t \r\n  "},
      {"a read error's message", "", "Read error on DATA.BIN\n"},
      {"unreadable sectors' message", "", "Read error on DATA.BIN: 2 sectors could not be read\n"},
      {"a write error's message, then a line end", "", "Write error on /dev/stdout\n\n"},
      {"a search's summary", "", "\r\n\nFound 2 times in 1 sector\n"},
      {"a comparison's summaries", "", "3 sectors differ\nB goes on past the end of A\n"},
      {"a message without its line end", "", "Read error on DATA.BIN"},
      {"the banner", banner, ""},
      {"the restore banner",
       "tulvo 1.0.0 - sector lister\nThis program turns a listing back into bytes.\n\n", ""},
      {"the banner and both prompts", banner + "Enter filename: Enter output device: ", ""},
      {"the banner and one prompt", banner + "Enter output device: ", ""},
      {"the banner, the prompts and a message", banner + "Enter filename: ", "Read error on -\n"},
      {"the banner's first line alone", "tulvo 1.0.0 - sector lister\n", "\n"},
  };
  for (const auto& c : cases) {
    const std::string listing = c.before + LISTING + c.after;
    for (const std::string& form : {listing, with_crs_before_lfs(listing)}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        const parse_result result = parse_in_chunks(form, chunk);
        ASSERT_TRUE(result.finished)
            << c.what << ": line " << result.error.line << ": " << fault_phrase(result.error.fault);
        EXPECT_EQ(bytes_of(result.pages), DATA) << c.what;
      }
    }
  }
  // A listing of nothing, saved after typed names: the banner and the prompts alone.
  EXPECT_TRUE(parse_in_chunks(banner + "Enter filename: Enter output device: ", 5).finished);
  EXPECT_TRUE(parse_in_chunks(banner, 5).finished);
}

// parse_in_chunks with bounds: the pages of `listing`, or its fault.
parse_result parse_with(std::string_view listing, const listing_bounds& bounds) {
  listing_parser parser = make_listing_parser(bounds);
  parse_result result{};
  std::string_view rest = listing;
  while (!rest.empty() && parser.error.fault == listing_fault::none) {
    const parse_step step = parse_listing(parser, rest);
    rest.remove_prefix(step.consumed);
    if (step.page_ready) result.pages.push_back(parser.page);
  }
  result.finished = finish_listing(parser);
  result.error = parser.error;
  return result;
}

std::string page_at(std::uint64_t sector, std::size_t count = SECTOR_SIZE) {
  return page_of("D", sector, DATA.data(), count);
}

TEST(RestoreBounds, GapsWhereOutputSeeks) {
  // Sectors 5, 9 and 10: 9 after a gap, at its own place; 10 follows it.
  const std::string listing = page_at(5) + page_at(9) + page_at(10, 100);
  const parse_result apart = parse_with(listing, {SECTOR_SIZE, true, MAX_FILE_END});
  ASSERT_TRUE(apart.finished);
  ASSERT_EQ(apart.pages.size(), 3U);
  EXPECT_EQ(apart.pages[0].offset, 4U * 512);
  EXPECT_FALSE(apart.pages[0].skips);
  EXPECT_EQ(apart.pages[1].offset, 8U * 512);
  EXPECT_TRUE(apart.pages[1].skips);
  EXPECT_EQ(apart.pages[1].header_line, 55U);
  EXPECT_EQ(apart.pages[2].offset, 9U * 512);
  EXPECT_FALSE(apart.pages[2].skips);
  // Without seeking, the gap is refused at the header after it.
  const parse_result in_order = parse_with(listing, {});
  EXPECT_FALSE(in_order.finished);
  EXPECT_EQ(in_order.error.line, 55U);
  EXPECT_EQ(in_order.error.fault, listing_fault::not_consecutive);
  // Falling or repeated numbers are refused either way; so is a gap after a run's end.
  struct refused_case {
    const char* what;
    std::string listing;
    std::uint64_t line;
  };
  std::string run_page = page_at(5);
  run_page.insert(run_page.size() - 1, repeat_line(6, 9, 5));
  const refused_case cases[] = {
      {"falling", page_at(9) + page_at(5), 55},
      {"repeated", page_at(5) + page_at(5), 55},
      {"inside a run", run_page + page_at(8), 57},
  };
  for (const auto& c : cases) {
    const parse_result result = parse_with(c.listing, {SECTOR_SIZE, true, MAX_FILE_END});
    EXPECT_FALSE(result.finished) << c.what;
    EXPECT_EQ(result.error.line, c.line) << c.what;
    EXPECT_EQ(result.error.fault, listing_fault::not_consecutive) << c.what;
  }
  EXPECT_TRUE(parse_with(run_page + page_at(12), {SECTOR_SIZE, true, MAX_FILE_END}).finished);
}

TEST(RestoreBounds, NothingPastTheEnd) {
  // OUTPUT of 8 sectors (a block device's size): sector 8 fits, 9 does not, nor a run past it,
  // nor sectors that could not be read past it, nor a page after a gap past it.
  const listing_bounds disk{SECTOR_SIZE, true, 8 * SECTOR_SIZE};
  std::string run_to_8 = page_at(5);
  run_to_8.insert(run_to_8.size() - 1, repeat_line(6, 8, 5));
  std::string run_to_9 = page_at(5);
  run_to_9.insert(run_to_9.size() - 1, repeat_line(6, 9, 5));
  struct bound_case {
    const char* what;
    std::string listing;
    std::uint64_t line;  // 0: fits
  };
  const bound_case cases[] = {
      {"the last sector", page_at(8), 0},
      {"a short sector past it", page_at(9, 1), 3},
      {"a run to the end", run_to_8, 0},
      {"a run past the end", run_to_9, 54},
      {"unreadable to the end", unreadable_page("D", 7, 8), 0},
      {"unreadable past the end", unreadable_page("D", 7, 9), 6},
      {"a gap past the end", page_at(1) + page_at(9), 55},
  };
  for (const auto& c : cases) {
    const parse_result result = parse_with(c.listing, disk);
    EXPECT_EQ(result.finished, c.line == 0) << c.what;
    if (c.line != 0) {
      EXPECT_EQ(result.error.line, c.line) << c.what;
      EXPECT_EQ(result.error.fault, listing_fault::sector_out_of_range) << c.what;
    }
  }
  // The largest file's end, 2^63 - 1: its last whole sector fits, the one after does not (but
  // for its first 511 bytes), and a header whose place overflows 64 bits is out of range too.
  const std::uint64_t largest = (std::uint64_t{1} << 54) - 1;
  const std::size_t whole = SECTOR_SIZE;
  EXPECT_TRUE(parse_with(page_of("D", largest, DATA.data(), whole), {}).finished);
  EXPECT_TRUE(parse_with(page_of("D", largest + 1, DATA.data(), whole - 1), {}).finished);
  for (const std::uint64_t sector : {largest + 1, std::uint64_t{36028797018963968}, UINT64_MAX}) {
    const parse_result result = parse_with(page_of("D", sector, DATA.data(), whole), {});
    EXPECT_EQ(result.error.line, 3U) << sector;
    EXPECT_EQ(result.error.fault, listing_fault::sector_out_of_range) << sector;
  }
}

}  // namespace
