#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "list/compare.h"
#include "list/pattern.h"
#include "list/search.h"
#include "support/plain_search.h"

namespace {

// The search fed `data` in pieces of the given sizes in turn (the last repeated).
std::vector<std::uint64_t> fed_in_pieces(const byte_pattern& pattern,
                                         const std::vector<unsigned char>& data,
                                         const std::vector<std::size_t>& sizes, search_path path) {
  searcher search = make_searcher(pattern, 0, path);
  std::vector<std::uint64_t> found;
  std::size_t at = 0;
  for (std::size_t piece = 0; at < data.size(); ++piece) {
    const std::size_t size = std::min(sizes[std::min(piece, sizes.size() - 1)], data.size() - at);
    search_piece(search, data.data() + at, size, found);
    at += size;
  }
  EXPECT_EQ(search.position, data.size());
  return found;
}

std::vector<unsigned char> sample(std::size_t size, unsigned seed, unsigned alphabet) {
  std::mt19937 random(seed);
  std::vector<unsigned char> data(size);
  std::generate(data.begin(), data.end(),
                [&] { return static_cast<unsigned char>(random() % alphabet); });
  return data;
}

// Matches across the pieces' boundaries, overlapping ones, wildcards, a pattern as long as
// the limit: every way of cutting the stream finds what a plain search finds.
TEST(Search, AcrossPiecesAsAPlainSearch) {
  const std::vector<unsigned char> data = sample(5000, 1, 3);
  for (const char* text : {"00", "0102", "010101", "02??00??01", "00000000"}) {
    const byte_pattern pattern = *parse_hex_pattern(text);
    const auto expected = plain_search(pattern, data);
    ASSERT_FALSE(expected.empty()) << text;
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{
             {5000}, {1}, {2}, {3, 1, 7}, {511, 1, 512}, {255, 257}, {4096, 1}}) {
      for (const search_path path : usable_search_paths()) {
        EXPECT_EQ(fed_in_pieces(pattern, data, sizes, path), expected)
            << text << " path " << static_cast<int>(path);
      }
    }
  }
  std::vector<unsigned char> filled(1000, 7);
  const byte_pattern sevens = *text_pattern(std::string(PATTERN_LIMIT, '\x07'));
  EXPECT_EQ(fed_in_pieces(sevens, filled, {100, 3}, best_search_path()).size(),
            1000 - PATTERN_LIMIT + 1);
}

// Random bytes of every value with the pattern planted at the edges of the vector steps (16,
// 32, 64 offsets), fed whole and in odd pieces: every path finds what a plain search finds,
// whichever two fixed bytes it compares (wildcards at either end, the rarest in the middle).
TEST(Search, EveryPathAsAPlainSearch) {
  for (const char* text : {"c3", "dead", "de??ad", "????de", "de????", "00ff", "0000c30000",
                           "41??43??45464748494a4b4c4d4e4f50515253", "ff??????????????????00"}) {
    const byte_pattern pattern = *parse_hex_pattern(text);
    std::vector<unsigned char> data = sample(9000, 5, 256);
    for (const std::size_t at : {0, 31, 63, 95, 160, 255, 4000, 4063}) {
      for (std::size_t i = 0; i < pattern.length; ++i) {
        if (pattern.fixed[i]) data[at + i] = pattern.bytes[i];
      }
    }
    std::copy_n(data.begin(), pattern.length, data.end() - static_cast<long>(pattern.length));
    const auto expected = plain_search(pattern, data);
    ASSERT_GE(expected.size(), 9U) << text;
    for (const search_path path : usable_search_paths()) {
      for (const auto& sizes : std::vector<std::vector<std::size_t>>{{9000}, {33, 95}, {4096, 7}}) {
        EXPECT_EQ(fed_in_pieces(pattern, data, sizes, path), expected)
            << text << " path " << static_cast<int>(path);
      }
    }
  }
}

// A run of zeros not looked at gives the same matches as the zeros themselves, next to other
// bytes on both sides.
TEST(Search, ZerosUnreadAsZerosRead) {
  for (const char* text : {"0001", "00??0100", "01", "0100000000000000000000000002"}) {
    const byte_pattern pattern = *parse_hex_pattern(text);
    for (const std::uint64_t zeros : {0, 1, 5, 13, 14, 100, 70000}) {
      std::vector<unsigned char> data = {1, 0, 2, 1};
      data.resize(data.size() + zeros, 0);
      data.insert(data.end(), {1, 0, 0, 2, 0, 1});
      searcher search = make_searcher(pattern, 0);
      std::vector<std::uint64_t> found;
      search_piece(search, data.data(), 4, found);
      search_zeros(search, zeros, found);
      search_piece(search, data.data() + 4 + zeros, 6, found);
      EXPECT_EQ(found, plain_search(pattern, data)) << text << " " << zeros;
    }
  }
}

TEST(Search, NothingRunsAcrossARestart) {
  const byte_pattern pattern = *parse_hex_pattern("0102");
  const unsigned char one = 1;
  const unsigned char two = 2;
  searcher search = make_searcher(pattern, 0);
  std::vector<std::uint64_t> found;
  search_piece(search, &one, 1, found);
  restart_search(search, 512);
  search_piece(search, &two, 1, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(search_settled(search), 512U);  // the byte after it may begin a match
}

TEST(Compare, CountsAndFirstOffset) {
  std::vector<unsigned char> a = sample(512, 3, 256);
  std::vector<unsigned char> b = a;
  EXPECT_EQ(compare_sector(a.data(), b.data(), 512).bytes, 0U);
  b[7] ^= 1;
  b[511] ^= 0x80;
  const sector_difference difference = compare_sector(a.data(), b.data(), 512);
  EXPECT_EQ(difference.bytes, 2U);
  EXPECT_EQ(difference.first, 7U);
  EXPECT_EQ(compare_sector(a.data(), b.data(), 7).bytes, 0U);
}

}  // namespace
