// The check of a listing in memory, read in pieces on threads of their own, must find what one
// parser reading it from its start finds: the same fault on the same line, or a pass with the
// same first unreadable sectors line, the same first page after a gap and the same counts of
// what the pages hold. The listings are cut
// into pieces of any size here, so that every form feed may be where two pieces meet.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "restore/check.h"
#include "support/listing_builder.h"
#include "support/pieces_writer.h"

namespace {

// What one parser finds, for comparing with a check's result.
listing_check read_by_one_parser(std::string_view listing, const listing_bounds& bounds) {
  const parse_result result = parse_in_chunks(listing, listing.size() + 1, bounds);
  listing_check check{result.finished, false, result.error, 0, 0, result.tally};
  for (const restored_page& page : result.pages) {
    if (check.unreadable == 0) check.unreadable = page.unreadable_line;
    if (check.skip == 0 && page.skips) check.skip = page.header_line;
  }
  return check;
}

std::string describe(const listing_check& check) {
  return std::string(check.passed ? "passed" : "failed") + " at line " +
         std::to_string(check.error.line) + " (" + std::string(fault_phrase(check.error.fault)) +
         std::to_string(check.error.size) + " " + std::to_string(check.error.hint) +
         "), unreadable " + std::to_string(check.unreadable) + ", skip " +
         std::to_string(check.skip) + ", " + std::to_string(check.tally.sectors) + " sectors of " +
         std::to_string(check.tally.bytes) + " bytes, " + std::to_string(check.tally.unreadable) +
         " unreadable, " + std::to_string(check.tally.differing_lines) + " lines differing";
}

// The pages of sectors `first` on, of `data`.
std::string pages_from(std::uint64_t first, const std::vector<unsigned char>& data) {
  listing_shape shape;
  shape.first = first;
  return listing_of(data, shape);
}

struct check_case {
  const char* what;
  std::string listing;
  listing_bounds bounds;
};

std::vector<check_case> check_cases() {
  const auto data = random_bytes(SECTOR_SIZE * 24, 71);
  const auto eight = random_bytes(SECTOR_SIZE * 8, 72);
  const std::string whole = listing_of(data, {});
  listing_shape squeezed_shape;
  squeezed_shape.squeeze = true;
  squeezed_shape.unreadable = {3, 4, 5, 11};
  std::vector<unsigned char> repeating = data;
  std::fill(repeating.begin() + 6 * SECTOR_SIZE, repeating.begin() + 10 * SECTOR_SIZE, 0);
  const std::string squeezed = listing_of(repeating, squeezed_shape);
  const std::string apart = pages_from(1, eight) + pages_from(20, eight) + pages_from(40, eight);
  listing_bounds gaps;
  gaps.gaps_allowed = true;
  listing_bounds small_end;
  small_end.gaps_allowed = true;
  small_end.end = SECTOR_SIZE * 20 - 1;
  // A short last sector, then the pages of another listing from the next sector on: one parser
  // puts those right after the short one's bytes, a piece on its own at a sector's place.
  const std::string short_then_more =
      listing_of(random_bytes(SECTOR_SIZE * 3 + 100, 73), {}) + pages_from(5, eight);
  std::string bad_cell = whole;
  bad_cell[bad_cell.rfind(" 1f0  * ") + 8] = 'g';  // the last line's first cell
  std::string bad_cell_early = whole;
  bad_cell_early[bad_cell_early.find(" 1f0  * ") + 9] = 'x';
  const std::string highest = page_of("H", UINT64_MAX, data.data(), SECTOR_SIZE);
  // Character columns edited on the first page and the last: each piece counts its own.
  std::string shown_edited = whole;
  shown_edited[shown_edited.find("*\r\n") - 1] ^= 1;
  shown_edited[shown_edited.rfind("*\r\n") - 1] ^= 1;
  // Listings of larger sectors: each piece learns the size from its own first header.
  listing_shape large;
  large.sector_size = 4096;
  const auto many = random_bytes(std::size_t{4096} * 12, 75);
  const std::string named = listing_of(many, large);
  listing_shape old_large = large;
  old_large.old_form = true;
  const std::string old_form = listing_of(many, old_large);
  listing_shape later = large;
  later.first = 13;
  listing_shape smaller_later = later;
  smaller_later.sector_size = 2048;
  listing_shape short_first = old_large;
  short_first.lengths = {100};
  return {
      {"consecutive pages", whole, {}},
      {"CR LF line ends", with_crs_before_lfs(whole), {}},
      {"bare LF line ends", without_crs(whole), {}},
      {"squeezed, with unreadable runs", squeezed, {}},
      {"pages apart", apart, gaps},
      {"pages apart where gaps are refused", apart, {}},
      {"pages apart, the end of OUTPUT among them", apart, small_end},
      {"falling sector numbers", pages_from(1, eight) + pages_from(3, eight), gaps},
      {"a repeated sector number", pages_from(1, eight) + pages_from(8, eight), gaps},
      {"a short sector, then more pages", short_then_more, {}},
      {"past the highest sector there can be",
       pages_from(1, eight) + highest + pages_from(9, eight), gaps},
      {"character columns edited", shown_edited, {}},
      {"a bad cell near the end", bad_cell, {}},
      {"a bad cell on the first page", bad_cell_early, {}},
      {"cut short", whole.substr(0, whole.size() - 1), {}},
      {"the banner and closing lines",
       "tulvo 1.0.0 - sector lister\nThis program lists a file in HEX and ASCII.\n\n" + whole +
           "\nRead error on F: 2 sectors could not be read\n",
       {}},
      {"junk after the last page", whole + "\njunk\n", {}},
      {"junk between pages", pages_from(1, eight) + "\r\n\nmore\n" + pages_from(9, eight), {}},
      {"a form feed alone after the last page", whole + "\f", {}},
      {"an empty listing", "", {}},
      {"4096-byte sectors named", named, {}},
      {"4096-byte sectors named, 512 given", named, given_size(512)},
      {"4096-byte sectors named, then 2048", named + listing_of(many, smaller_later), {}},
      {"4096-byte sectors named, then none named", named + old_form, gaps},
      {"4096-byte sectors named none, 4096 given", old_form, given_size(4096)},
      {"512-byte sectors, 4096 given", whole, given_size(4096)},
      {"a short page first, then 4096-byte ones, none named, 4096 given",
       listing_of(many, short_first), given_size(4096)},
  };
}

TEST(ListingCheck, PiecesFindWhatOneParserFinds) {
  for (const check_case& c : check_cases()) {
    const listing_check expected = read_by_one_parser(c.listing, c.bounds);
    const listing_text text{c.listing, nullptr, nullptr, nullptr};
    std::atomic<int> starts{0};
    copied_listing copy{};
    const listing_text copied = text_of(c.listing, true, starts, copy);  // as from its file
    for (const check_threads threads :
         {check_threads{1}, check_threads{2, 1}, check_threads{5, 1}, check_threads{3, 4000},
          check_threads{1000, 1}}) {  // the last: a piece after every form feed
      const listing_check check = check_listing_text(text, c.bounds, threads);
      EXPECT_EQ(describe(check), describe(expected))
          << c.what << ", " << threads.most << " threads of " << threads.least_piece << " bytes";
      EXPECT_EQ(describe(check_listing_text(copied, c.bounds, threads)), describe(expected))
          << c.what << ", " << threads.most << " threads of " << threads.least_piece
          << " bytes, copied out";
    }
  }
}

// Refused at the first header as listed with `size`, whatever a failed check counted before it
// stopped.
void refused_as_listed_with(const listing_check& check, std::uint64_t size) {
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.error.line, 3U);
  EXPECT_EQ(check.error.fault, listing_fault::listed_with_other_size);
  EXPECT_EQ(check.error.size, size);
}

TEST(ListingCheck, PassesAndFaultsAsExpected) {
  // The table above holds both kinds: a sample of what one parser says of them.
  const std::vector<check_case> cases = check_cases();
  const auto verdict = [&cases](const char* what) {
    for (const check_case& c : cases) {
      if (std::string_view(c.what) == what) return read_by_one_parser(c.listing, c.bounds);
    }
    ADD_FAILURE() << what;
    return listing_check{};
  };
  EXPECT_TRUE(verdict("pages apart").passed);
  EXPECT_EQ(verdict("pages apart").skip, 8U * 52 + 3);  // 52 lines a page; the header third
  EXPECT_EQ(verdict("pages apart where gaps are refused").error.fault,
            listing_fault::not_consecutive);
  EXPECT_EQ(verdict("falling sector numbers").error.fault, listing_fault::not_consecutive);
  EXPECT_EQ(verdict("pages apart, the end of OUTPUT among them").error.fault,
            listing_fault::sector_out_of_range);
  EXPECT_TRUE(verdict("a short sector, then more pages").passed);
  EXPECT_EQ(verdict("character columns edited").tally.differing_lines, 2U);
  EXPECT_EQ(verdict("squeezed, with unreadable runs").tally.unreadable, 4U);
  EXPECT_EQ(verdict("a bad cell near the end").error.fault, listing_fault::bad_hex_digit);
  EXPECT_EQ(verdict("a bad cell on the first page").error.line, 52U);  // its last dump line
  EXPECT_TRUE(verdict("the banner and closing lines").passed);
  EXPECT_EQ(verdict("junk after the last page").error.fault, listing_fault::cut_short);
  EXPECT_EQ(verdict("junk between pages").error.fault, listing_fault::bad_page_header);
  EXPECT_TRUE(verdict("4096-byte sectors named").passed);
  refused_as_listed_with(verdict("4096-byte sectors named, 512 given"), 4096);
  EXPECT_EQ(verdict("4096-byte sectors named, then 2048").error.fault,
            listing_fault::sector_size_changes);
  EXPECT_EQ(verdict("4096-byte sectors named, then none named").error.fault,
            listing_fault::sector_size_changes);
  EXPECT_TRUE(verdict("4096-byte sectors named none, 4096 given").passed);
  refused_as_listed_with(verdict("512-byte sectors, 4096 given"), 512);
  EXPECT_TRUE(verdict("a short page first, then 4096-byte ones, none named, 4096 given").passed);
}

bool always() {
  return true;
}

TEST(ListingCheck, StopsWhenInterrupted) {
  const std::string listing = listing_of(random_bytes(SECTOR_SIZE * 24, 74), {});
  const listing_text text{listing, nullptr, nullptr, always};
  for (const check_threads threads : {check_threads{1}, check_threads{4, 1}}) {
    const listing_check check = check_listing_text(text, {}, threads);
    EXPECT_FALSE(check.passed);
    EXPECT_TRUE(check.interrupted);
  }
}

}  // namespace
