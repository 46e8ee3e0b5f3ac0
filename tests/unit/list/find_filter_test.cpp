/*
 * Checks the sector filter of a pattern search by feeding it a stream in pieces and comparing what
 * it passes with a plain search over the same bytes held whole. Both searches give lists of the
 * same record, so one comparison covers which sectors pass, their order, their bytes and the line
 * put with each. The streams mix random bytes from fixed seeds with runs of zeros, some of them
 * given as holes, and vary the sector size. A last test renders the filter lines alone, with long
 * names and large numbers, and holds them to their stated capacities.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "list/find_filter.h"
#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/sector_lines.h"
#include "support/reference_page.h"

namespace {

// Owns copies of the bytes and the line, so a record stays valid after the list the filter filled
// is cleared for the next piece.
struct seen {
  std::uint64_t sector;
  std::vector<unsigned char> bytes;
  std::string line;
  // Compares the number, bytes and line together, so a right sector with a wrong line still fails.
  bool operator==(const seen&) const = default;
};

// What the filter passes when the stream is fed in pieces of whole sectors of `size` bytes (the
// last may be short); a piece of 0 stands for a hole of one sector (zeros, not read).
std::vector<seen> filtered(const byte_pattern& pattern, const std::vector<unsigned char>& data,
                           const std::vector<std::size_t>& pieces,
                           std::size_t size_in_force = SECTOR_SIZE) {
  find_filter filter = make_find_filter(pattern, size_in_force, 0);
  std::vector<seen> result;
  std::vector<passed_sector> passed;
  const auto keep = [&] {
    std::transform(passed.begin(), passed.end(), std::back_inserter(result),
                   [](const passed_sector& p) -> seen {
                     return {p.sector, {p.bytes, p.bytes + p.count}, p.line};
                   });
    passed.clear();
  };
  std::size_t at = 0;
  // The list of sizes is taken round and round until the data runs out, so {SECTOR_SIZE} alone
  // feeds a stream of any length one sector at a time.
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t size = pieces[i % pieces.size()];
    // Sectors count from 1. The division is exact because the pieces before this one were whole
    // sectors: at byte 1024 with sectors of 512 the next is sector 3.
    const std::uint64_t sector = at / size_in_force + 1;
    if (size == 0) {
      // The filter gets no bytes for a hole, while the plain search reads them from the data, so
      // the two agree only where the data really is zeros.
      find_in_piece(filter, sector, nullptr, size_in_force, passed);
      at += size_in_force;
    } else {
      const std::size_t count = std::min(size, data.size() - at);
      find_in_piece(filter, sector, data.data() + at, count, passed);
      at += count;
    }
    keep();
  }
  // Sectors passed only once the stream has ended are gathered like the others.
  find_at_end(filter, nullptr, 0, passed);
  keep();
  return result;
}

// The sectors in which a match starts, with their lines, by a plain search of the whole stream.
std::vector<seen> plainly(const byte_pattern& pattern, const std::vector<unsigned char>& data,
                          std::size_t size_in_force = SECTOR_SIZE) {
  std::vector<seen> result;
  for (std::size_t sector = 0; sector * size_in_force < data.size(); ++sector) {
    const std::size_t start = sector * size_in_force;
    const std::size_t end = std::min(data.size(), start + size_in_force);
    std::uint64_t matches = 0;
    std::size_t first = 0;
    // A match must start in this sector but may run on into the next, and must end within the
    // data. With 4 pattern bytes and 2048 of data, the last start tried is 2044.
    for (std::size_t p = start; p < end && p + pattern.length <= data.size(); ++p) {
      bool match = true;
      for (std::size_t i = 0; i < pattern.length && match; ++i) {
        // A position that is not fixed accepts any byte.
        match = !pattern.fixed[i] || data[p + i] == pattern.bytes[i];
      }
      // Every start is counted, overlapping ones too, but only the first is kept: six zeros hold
      // the five-zero pattern twice.
      if (match && matches++ == 0) first = p;
    }
    if (matches > 0) {
      // The line takes the offset in the sector, the offset in the stream and the number of
      // further matches. A first match at byte 1022 gives sector 2, offset 510 and byte 1022.
      result.push_back(
          {sector + 1,
           {data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(end)},
           reference_found_line(first - start, first, matches - 1)});
    }
  }
  return result;
}

// Only the values 0 to 3 occur, so short patterns match often, also across sector ends. The
// generator's sequence is fixed by its seed, so a failure can be repeated.
std::vector<unsigned char> sample(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> data(size);
  std::generate(data.begin(), data.end(), [&] { return static_cast<unsigned char>(random() % 4); });
  return data;
}

// The stream ends in a short sector of 100 bytes. The mixed sizes make rounds of 11 sectors, so
// the last piece asks for 7 sectors and is cut to the 3 and the 100 bytes left.
TEST(FindFilter, PiecesOfAnySizeAsOneSearch) {
  const std::vector<unsigned char> data = sample(40 * SECTOR_SIZE + 100, 5);
  for (const char* text : {"03", "0102", "03??0201", "0000000000"}) {
    const byte_pattern pattern = *parse_hex_pattern(text);
    const auto expected = plainly(pattern, data);
    for (const auto& pieces : std::vector<std::vector<std::size_t>>{
             {data.size()}, {SECTOR_SIZE}, {3 * SECTOR_SIZE, SECTOR_SIZE, 7 * SECTOR_SIZE}}) {
      EXPECT_EQ(filtered(pattern, data, pieces), expected) << text;
    }
  }
}

TEST(FindFilter, AMatchFromZerosNotReadIntoTheNextSector) {
  std::vector<unsigned char> data(4 * SECTOR_SIZE, 0);
  data[2 * SECTOR_SIZE] = 0x55;
  data[2 * SECTOR_SIZE + 1] = 0xaa;
  const byte_pattern pattern = *parse_hex_pattern("000055aa");
  // Sectors 1 and 2 are holes; the match starts in the second's last two bytes.
  const std::vector<seen> got = filtered(pattern, data, {0, 0, SECTOR_SIZE});
  EXPECT_EQ(got, plainly(pattern, data));
  ASSERT_EQ(got.size(), 1U);
  // The match starts at byte 1022, which is 510 (1fe) past the start of sector 2 at byte 512. The
  // text is written out here, so it does not lean on the reference renderer.
  EXPECT_EQ(got[0].line, "\n Found at offset 1fe (byte 1022)\r\n");
}

TEST(FindFilter, SectorsOfTheSizeInForce) {
  // Sectors, offsets within them and holes count in the size given, up to the largest.
  for (const std::size_t size : {std::size_t{4096}, MAX_SECTOR_SIZE}) {
    std::vector<unsigned char> data = sample(5 * size + 300, 7);
    std::fill_n(data.begin(), 2 * size, 0);
    data[2 * size] = 0x55;  // runs on from the hole of sector 2 into sector 3
    data[2 * size + 1] = 0xaa;
    // The pieces, taken in turn, are holes only where the data is zeros.
    for (const char* text : {"0102", "03??0201", "000055aa"}) {
      const byte_pattern pattern = *parse_hex_pattern(text);
      const auto expected = plainly(pattern, data, size);
      // Each list covers the five whole sectors and the 300 bytes after them before its turn comes
      // back to the holes, which would otherwise fall on random bytes.
      for (const auto& pieces : std::vector<std::vector<std::size_t>>{
               {0, 0, data.size()}, {0, 0, size, size, size, size}, {0, 0, 3 * size, size}}) {
        EXPECT_EQ(filtered(pattern, data, pieces, size), expected) << text << " at " << size;
      }
    }
    const std::vector<seen> got =
        filtered(*parse_hex_pattern("000055aa"), data, {0, 0, data.size()}, size);
    // The random bytes are at most 3, so 55 aa stands in one place only, and the match begins two
    // bytes before it, in the hole.
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].sector, 2U);
    EXPECT_EQ(got[0].line, reference_found_line(size - 2, 2 * size - 2, 0));
  }
}

TEST(FilterLines, AsTheFormatReads) {
  // Each buffer is made as large as the stated capacity, then cut to the length the renderer
  // returns.
  std::string line(page_format::FOUND_LINE_CAPACITY, '\0');
  line.resize(render_found_line(line.data(), 0x1ff, UINT64_MAX, UINT64_MAX));
  EXPECT_EQ(line, reference_found_line(0x1ff, UINT64_MAX, UINT64_MAX));
  const std::string name(300, 'n');
  std::string differs(page_format::differs_line_capacity(name.size()), '\0');
  // A count of 1 reads "byte", any other count here "bytes".
  differs.resize(render_differs_line(differs.data(), "old.img", 1, 0x1b8));
  EXPECT_EQ(differs, "\n Differs from old.img in 1 byte, first at offset 1b8\r\n");
  // The render before cut the string to its own length, so it must grow back to the full capacity
  // before the next one writes into it.
  differs.resize(page_format::differs_line_capacity(name.size()));
  differs.resize(render_differs_line(differs.data(), name, 512, 0));
  EXPECT_EQ(differs, "\n Differs from " + name + " in 512 bytes, first at offset 0\r\n");
  differs.resize(page_format::differs_line_capacity(name.size()));
  differs.resize(render_other_ends_line(differs.data(), name, 0x1ff));
  EXPECT_EQ(differs, "\n Differs from " + name + ", which ends at offset 1ff of this sector\r\n");
  EXPECT_LE(differs.size(), page_format::differs_line_capacity(name.size()));
  // The cause is 10 characters over the limit, so the expected line holds only its first 128.
  const std::string cause(page_format::UNREADABLE_CAUSE_LIMIT + 10, 'c');
  std::string other(page_format::other_unreadable_line_capacity(name.size()), '\0');
  other.resize(render_other_unreadable_line(other.data(), UINT64_MAX, name, cause));
  EXPECT_EQ(other, "\n Sector 18446744073709551615 (ffffffffffffffffh) of " + name +
                       " could not be read: " + cause.substr(0, 128) + "\r\n");
  EXPECT_LE(other.size(), page_format::other_unreadable_line_capacity(name.size()));
}

}  // namespace
