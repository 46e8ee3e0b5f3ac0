// The writing pass in pieces read on threads of their own must leave OUTPUT as one parser
// writing page by page leaves it, and end as it ends: the same bytes at the same places, the
// same fault on the same line with the pages before it written. The listings are cut into
// pieces of any size here, so that every form feed may be where two pieces meet, and a piece
// may hold no form feed at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore/write_pieces.h"
#include "support/listing_builder.h"
#include "support/pieces_writer.h"

namespace {

std::string describe(const written_file& w) {
  return std::to_string(static_cast<int>(w.result)) + " at line " + std::to_string(w.error.line) +
         " (" + std::string(fault_phrase(w.error.fault)) + "), " +
         std::to_string(w.content.size()) + " bytes";
}

struct pieces_case {
  const char* what;
  std::string listing;
  listing_bounds bounds;
  bool taken_over;  // a piece fails: one parser goes on from the listing's start
};

std::vector<pieces_case> pieces_cases() {
  const auto data = random_bytes(SECTOR_SIZE * 40, 81);
  const std::string whole = listing_of(data, {});
  listing_shape squeezed_shape;
  squeezed_shape.squeeze = true;
  squeezed_shape.unreadable = {3, 4, 5, 11};
  std::vector<unsigned char> repeating = data;
  std::fill(repeating.begin() + 6 * SECTOR_SIZE, repeating.begin() + 10 * SECTOR_SIZE, 0);
  std::fill(repeating.begin() + 20 * SECTOR_SIZE, repeating.begin() + 30 * SECTOR_SIZE, 7);
  const auto eight = random_bytes(SECTOR_SIZE * 8, 82);
  listing_shape from_20;
  from_20.first = 20;
  listing_shape from_40 = from_20;
  from_40.first = 40;
  const std::string apart =
      listing_of(eight, {}) + listing_of(eight, from_20) + listing_of(eight, from_40);
  listing_bounds gaps;
  gaps.gaps_allowed = true;
  std::string bad_cell = whole;
  bad_cell[bad_cell.rfind(" 1f0  * ") + 8] = 'g';  // the last line's first cell
  std::string bad_cell_middle = whole;
  bad_cell_middle[bad_cell_middle.find(" 1f0  * ", whole.size() / 2) + 9] = 'x';
  listing_shape large;
  large.sector_size = 4096;
  const std::string named = listing_of(random_bytes(std::size_t{4096} * 6 + 300, 83), large);
  return {
      {"consecutive pages", whole, {}, false},
      {"CR LF line ends", with_crs_before_lfs(whole), {}, false},
      {"squeezed, with unreadable runs", listing_of(repeating, squeezed_shape), {}, false},
      {"pages apart", apart, gaps, false},
      {"pages apart where gaps are refused", apart, {}, true},
      {"the banner and closing lines",
       "tulvo 1.0.0 - sector lister\nThis program lists a file in HEX and ASCII.\n\n" + whole +
           "\nRead error on F: 2 sectors could not be read\n",
       {},
       false},
      {"a bad cell near the end", bad_cell, {}, true},
      {"a bad cell in the middle", bad_cell_middle, {}, true},
      {"cut short", whole.substr(0, whole.size() - 1), {}, true},
      {"4096-byte sectors, a short last one", named, {}, false},
  };
}

TEST(WritePieces, AsOneParserWritesIt) {
  for (const pieces_case& c : pieces_cases()) {
    const written_file one = write_in_pieces(c.listing, c.bounds, 1, WRITE_PIECE);
    for (const unsigned threads : {2U, 3U}) {
      for (const std::size_t piece : {std::size_t{300}, std::size_t{700}, std::size_t{5000}}) {
        const written_file many = write_in_pieces(c.listing, c.bounds, threads, piece);
        EXPECT_EQ(describe(many), describe(one))
            << c.what << ", " << threads << " threads, pieces of " << piece;
        EXPECT_TRUE(many.content == one.content)
            << c.what << ", " << threads << " threads, pieces of " << piece;
        EXPECT_EQ(many.starts, c.taken_over ? 2 : 1)
            << c.what << ", " << threads << " threads, pieces of " << piece;
      }
    }
  }
}

// The serial writing pass restores what was listed; the pieces then match it.
TEST(WritePieces, RestoresTheBytesListed) {
  const auto data = random_bytes(SECTOR_SIZE * 40 + 100, 84);
  const written_file many = write_in_pieces(listing_of(data, {}), {}, 3, 1000);
  EXPECT_EQ(many.result, restore_result::restored);
  EXPECT_EQ(many.content, std::string(data.begin(), data.end()));
}

}  // namespace
