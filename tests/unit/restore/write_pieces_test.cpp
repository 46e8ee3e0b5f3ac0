// The writing pass in pieces read on threads of their own must leave OUTPUT as one parser
// writing page by page leaves it, and end as it ends: the same bytes at the same places, the
// same fault on the same line with the pages before it written. The listings are cut into
// pieces of any size here, so that every form feed may be where two pieces meet, and a piece
// may hold no form feed at all.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "restore/check.h"
#include "restore/held_pages.h"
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
        // In place, and copied out as from its file.
        for (const bool copied : {false, true}) {
          const std::string where = std::string(c.what) + ", " + std::to_string(threads) +
                                    " threads, pieces of " + std::to_string(piece) +
                                    (copied ? ", copied out" : "");
          const written_file many =
              write_in_pieces(c.listing, c.bounds, threads, piece, nullptr, copied);
          EXPECT_EQ(describe(many), describe(one)) << where;
          EXPECT_TRUE(many.content == one.content) << where;
          EXPECT_EQ(many.starts, c.taken_over ? 2 : 1) << where;
        }
      }
    }
  }
}

// The pages the check held go out first and the pass reads on from just after them, not from
// the listing's start: OUTPUT ends as one parser leaves it however few or many were held (none
// where not even one fits), and a listing that fails its check holds none.
TEST(WritePieces, HeldPagesThenTheRest) {
  for (const pieces_case& c : pieces_cases()) {
    const written_file one = write_in_pieces(c.listing, c.bounds, 1, WRITE_PIECE);
    for (const std::size_t most : {std::size_t{100}, SECTOR_SIZE, SECTOR_SIZE * 3 + 1,
                                   SECTOR_SIZE * 25, std::size_t{1} << 20}) {
      for (const unsigned threads : {1U, 3U}) {
        const std::string where = std::string(c.what) + ", " + std::to_string(most) +
                                  " bytes held at most, " + std::to_string(threads) + " threads";
        held_pages held;
        held.most = most;
        const listing_check check = check_listing_text({c.listing, nullptr, nullptr, nullptr},
                                                       c.bounds, {threads, 1}, &held);
        if (!check.passed) {
          EXPECT_FALSE(held.parser.has_value()) << where;
          continue;
        }
        const bool any_held = !held.pages.empty();
        EXPECT_TRUE(most < SECTOR_SIZE ? !any_held : most < (std::size_t{1} << 20) || any_held)
            << where;
        const written_file many = write_in_pieces(c.listing, c.bounds, threads, 700, &held);
        EXPECT_EQ(describe(many), describe(one)) << where;
        EXPECT_TRUE(many.content == one.content) << where;
        EXPECT_EQ(many.starts, any_held ? 0 : 1) << where;
        EXPECT_FALSE(held.parser.has_value()) << where;
      }
    }
  }
}

// Where page `page` (from 1) has its dump line at 1f0h, the place of that line's first cell.
std::size_t last_line_cell(const std::string& listing, std::size_t page) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < page; ++k) at = listing.find(" 1f0  * ", at) + 1;
  return at - 1 + 8;
}

// A listing edited after its check: a page held goes out as the check read it; an edit past
// the pages held stops the pass there as it stops one parser, the pages before it written.
TEST(WritePieces, ListingEditedAfterItsCheck) {
  const auto data = random_bytes(SECTOR_SIZE * 40, 85);
  const std::string whole = listing_of(data, {});
  struct edit_case {
    std::size_t page;
    std::size_t most;  // bytes held at most
    bool held;
  };
  const std::size_t ten = SECTOR_SIZE * 10;
  const std::size_t all = std::size_t{1} << 20;  // every piece holds all of its pages
  for (const edit_case edit :
       {edit_case{2, ten, true}, edit_case{10, ten, true}, edit_case{11, ten, false},
        edit_case{30, ten, false}, edit_case{30, all, true}}) {
    for (const unsigned threads : {1U, 3U}) {
      const std::string where = "page " + std::to_string(edit.page) + ", " +
                                std::to_string(edit.most) + " held at most, " +
                                std::to_string(threads) + " threads";
      held_pages held;
      held.most = edit.most;
      ASSERT_TRUE(
          check_listing_text({whole, nullptr, nullptr, nullptr}, {}, {threads, 1}, &held).passed);
      std::string edited = whole;
      edited[last_line_cell(edited, edit.page)] = 'g';
      const written_file written = write_in_pieces(edited, {}, threads, 700, &held);
      if (edit.held) {
        EXPECT_EQ(written.result, restore_result::restored) << where;
        EXPECT_TRUE(written.content == std::string(data.begin(), data.end())) << where;
      } else {
        const written_file one = write_in_pieces(edited, {}, 1, WRITE_PIECE);
        EXPECT_EQ(describe(written), describe(one)) << where;
        EXPECT_TRUE(written.content == one.content) << where;
        EXPECT_EQ(one.content.size(), (edit.page - 1) * SECTOR_SIZE) << where;
      }
    }
  }
}

// A listing read as its file is, in steps copied out, longer than one step: the check and the
// pass find and write what they find and write in place.
TEST(WritePieces, CopiedOutAsFromItsFile) {
  const auto data = random_bytes(SECTOR_SIZE * 300 + 77, 86);
  const std::string listing = listing_of(data, {});
  ASSERT_GT(listing.size(), 3 * FETCH_STEP);
  for (const std::size_t most : {std::size_t{0}, SECTOR_SIZE * 100}) {
    for (const unsigned threads : {1U, 3U}) {
      held_pages held;
      held.most = most;
      std::atomic<int> starts{0};
      copied_listing copy{};
      const listing_text text = text_of(listing, true, starts, copy);
      const listing_check check = check_listing_text(text, {}, {threads, 1}, &held);
      EXPECT_TRUE(check.passed) << most << " held, " << threads << " threads";
      EXPECT_EQ(check.tally.bytes, data.size());
      const written_file written = write_in_pieces(listing, {}, threads, 100000, &held, true);
      EXPECT_EQ(written.result, restore_result::restored);
      EXPECT_TRUE(written.content == std::string(data.begin(), data.end()))
          << most << " held, " << threads << " threads";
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
