// What a restore says it did: the sectors and bytes its pages put into OUTPUT, the sectors it
// left as OUTPUT held them, and the dump lines whose character column does not show what their
// hex digits hold, counted as the parser reads; and the line that says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/page_format.h"
#include "restore/full_line_reader.h"
#include "restore/summary.h"
#include "support/listing_builder.h"
#include "system/cpu_features.h"

namespace {

std::string describe(const listing_tally& tally) {
  return std::to_string(tally.sectors) + " sectors, " + std::to_string(tally.bytes) + " bytes, " +
         std::to_string(tally.unreadable) + " unreadable, " +
         std::to_string(tally.differing_lines) + " lines differing";
}

// The listing's tally, read in chunks of several sizes and with each kind of line end: every
// path through the line readers counts alike.
void expect_tally(const std::string& what, const std::string& listing, const listing_tally& want,
                  const listing_bounds& bounds = {}) {
  for (const std::string& form : {listing, with_crs_before_lfs(listing), without_crs(listing)}) {
    for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{7}, std::size_t{1}}) {
      const parse_result result = parse_in_chunks(form, chunk, bounds);
      ASSERT_TRUE(result.finished)
          << what << ": line " << result.error.line << ": " << fault_phrase(result.error.fault);
      EXPECT_EQ(describe(result.tally), describe(want)) << what << ", chunks of " << chunk;
    }
  }
}

std::string pages_from(std::uint64_t first, const std::vector<unsigned char>& data) {
  listing_shape shape;
  shape.first = first;
  return listing_of(data, shape);
}

TEST(RestoreSummary, CountsWhatThePagesPutIntoOutput) {
  const auto data = random_bytes(3 * SECTOR_SIZE + 10, 81);
  std::vector<unsigned char> runs(12 * SECTOR_SIZE, 0);
  runs[0] = 1;  // sector 1, then 2..12 zeros: a page and a run of 10
  listing_shape squeezed;
  squeezed.squeeze = true;
  listing_shape unreadable;
  unreadable.unreadable = {2, 3};  // a run of two
  const auto eight = random_bytes(8 * SECTOR_SIZE, 82);
  listing_bounds gaps;
  gaps.gaps_allowed = true;
  listing_shape short_unreadable;
  short_unreadable.unreadable = {4};     // the short last sector
  constexpr std::uint64_t LARGE = 8192;  // lines past offset 0x1000 are a column wider
  listing_bounds large;
  large.sector_size = LARGE;
  listing_shape large_shape;
  large_shape.sector_size = LARGE;
  const auto large_data = random_bytes(2 * LARGE + 5, 83);
  struct {
    const char* what;
    std::string listing;
    listing_tally want;
    listing_bounds bounds;
  } const cases[] = {
      {"an empty listing", "", {0, 0, 0, 0}, {}},
      {"whole sectors and a short last one",
       listing_of(data, {}),
       {4, 3 * SECTOR_SIZE + 10, 0, 0},
       {}},
      {"a repeat line's sectors", listing_of(runs, squeezed), {12, 12 * SECTOR_SIZE, 0, 0}, {}},
      {"an unreadable run", listing_of(data, unreadable), {2, SECTOR_SIZE + 10, 2, 0}, {}},
      {"a short unreadable sector",
       listing_of(data, short_unreadable),
       {3, 3 * SECTOR_SIZE, 1, 0},
       {}},
      {"pages apart",
       pages_from(1, eight) + pages_from(20, eight),
       {16, 16 * SECTOR_SIZE, 0, 0},
       gaps},
      {"wide lines", listing_of(large_data, large_shape), {3, 2 * LARGE + 5, 0, 0}, large},
  };
  for (const auto& c : cases) expect_tally(c.what, c.listing, c.want, c.bounds);
}

// The listing of `data` with byte `column` of the line at byte offset `offset` (16 × its
// index) of the first page set to `value`.
std::string edited(const std::vector<unsigned char>& data, std::size_t offset, std::size_t column,
                   char value) {
  std::string listing = listing_of(data, {});
  const std::size_t line =
      listing.find(std::string(page_format::LINE_PREFIXES[offset / 16].data(), 8));
  listing[line + column] = value;
  return listing;
}

TEST(RestoreSummary, CountsLinesWhoseCharactersDifferFromTheirCells) {
  auto data = random_bytes(SECTOR_SIZE + 20, 84);  // a short last line of 4 bytes on page 2
  data[0x30] = 'A';                                // shows as itself
  data[0x40] = 0x07;                               // shows as '.'
  data[0x50] = '.';                                // a '.' that is one
  data[0x60] = 0x7f;                               // the first byte above the printable ones
  data[0x61] = 0x20;                               // the first printable one
  constexpr std::size_t SHOWN = page_format::CHARACTERS_AT;
  constexpr std::size_t CELL = page_format::HEX_FIELD_AT;
  std::string short_line_edited = listing_of(data, {});
  short_line_edited[short_line_edited.rfind("*\r\n") - 1] ^= 0x01;
  std::string two_pages = listing_of(data, {});
  two_pages[two_pages.find("*\r\n") - 1] ^= 0x01;
  two_pages[two_pages.rfind("*\r\n") - 2] ^= 0x01;
  struct {
    const char* what;
    std::string listing;
    std::uint64_t differing;
  } const cases[] = {
      {"as the lister wrote it", listing_of(data, {}), 0},
      {"a printable byte's character", edited(data, 0x30, SHOWN, 'B'), 1},
      {"a control byte's '.' made a letter", edited(data, 0x40, SHOWN, 'G'), 1},
      {"a '.' byte's '.' made a space", edited(data, 0x50, SHOWN, ' '), 1},
      {"0x7f shown as itself", edited(data, 0x60, SHOWN, 0x7f), 1},
      {"a space shown as '.'", edited(data, 0x60, SHOWN + 1, '.'), 1},
      {"a cell edited, its character stale", edited(data, 0x30, CELL + 1, '2'), 1},
      {"a control byte's cell made a letter's", edited(data, 0x40, CELL, '4'), 1},
      {"a short last line's character", short_line_edited, 1},
      {"one line on each page", two_pages, 2},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.differing == 0, c.listing != listing_of(data, {})) << c.what;
    const listing_tally want{2, SECTOR_SIZE + 20, 0, c.differing};
    expect_tally(c.what, c.listing, want);
  }
}

TEST(RestoreSummary, EveryByteAsTheListerShowsItDiffersNowhere) {
  std::vector<unsigned char> every(std::size_t{2} * 256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<unsigned char>(i);
  expect_tally("bytes 0 to 255, twice", listing_of(every, {}), {1, 512, 0, 0});
  std::vector<unsigned char> short_last(every.begin(), every.begin() + 256 + 7);
  expect_tally("and a short last line", listing_of(short_last, {}), {1, 263, 0, 0});
}

// Both ways of comparing a full line agree with the lister's table, for every byte value and
// every character a column could hold in its place.
TEST(RestoreSummary, VectorCompareAgreesWithTheTable) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned char bytes[LINE_BYTES];
    for (std::size_t i = 0; i < LINE_BYTES; ++i) bytes[i] = static_cast<unsigned char>(byte + i);
    char shown[LINE_BYTES];
    for (std::size_t i = 0; i < LINE_BYTES; ++i) shown[i] = page_format::shown_as(bytes[i]);
    ASSERT_TRUE(full_line_shows_portable(shown, bytes)) << byte;
    if (cpu_has_ssse3()) {
      ASSERT_TRUE(full_line_shows_ssse3(shown, bytes)) << byte;
    }
    for (unsigned other = 0; other < 256; ++other) {
      char changed[LINE_BYTES];
      std::copy(shown, shown + LINE_BYTES, changed);
      changed[byte % LINE_BYTES] = static_cast<char>(other);
      const bool same = static_cast<char>(other) == shown[byte % LINE_BYTES];
      ASSERT_EQ(full_line_shows_portable(changed, bytes), same) << byte << " " << other;
      if (cpu_has_ssse3()) {
        ASSERT_EQ(full_line_shows_ssse3(changed, bytes), same) << byte << " " << other;
      }
    }
  }
}

TEST(RestoreSummary, TheLineSaysWhatWasDone) {
  struct {
    listing_tally tally;
    const char* line;
  } const cases[] = {
      {{28, 28 * SECTOR_SIZE, 0, 0}, "Restored 28 sectors (14336 bytes) into disk.img"},
      {{1, 1, 0, 0}, "Restored 1 sector (1 byte) into disk.img"},
      {{0, 0, 0, 0}, "Restored 0 sectors (0 bytes) into disk.img"},
      {{2, 1024, 0, 3},
       "Restored 2 sectors (1024 bytes) into disk.img; the characters of 3 lines differ from "
       "their hex digits, which are what counts"},
      {{2, 1024, 0, 1},
       "Restored 2 sectors (1024 bytes) into disk.img; the characters of 1 line differ from its "
       "hex digits, which are what counts"},
      {{3, 1300, 2048, 0},
       "Restored 3 sectors (1300 bytes) into disk.img; 2048 sectors could not be read when "
       "listed and were left as disk.img held them"},
      {{0, 0, 1, 1},
       "Restored 0 sectors (0 bytes) into disk.img; 1 sector could not be read when listed and "
       "was left as disk.img held it; the characters of 1 line differ from its hex digits, "
       "which are what counts"},
  };
  for (const auto& c : cases) EXPECT_EQ(restored_message("disk.img", c.tally), c.line);
}

}  // namespace
