// Differential fuzzing of --find: the pattern parser takes any text without a fault and keeps
// to its bounds, and the search, fed the data in pieces of any sizes (some of them runs of
// zeros that it does not look at), on every path the processor runs (the portable one among them),
// finds exactly the offsets that a plain search of the whole stream finds; the find filter passes
// exactly the sectors in which those matches start.
//
// Input: 1 byte of pattern length L, L bytes of pattern text (parsed as hex, or taken as
// text when the length byte is odd), 1 byte that seeds the piece sizes, then the data. A data
// byte 0xfe followed by N stands for N * 8 zeros given as a run not looked at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "list/find_filter.h"
#include "list/listing_limits.h"
#include "list/pattern.h"
#include "list/search.h"
#include "support/plain_search.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct piece {
  std::size_t at;
  std::size_t size;
  bool zeros;
};

void check_search(const byte_pattern& pattern, const std::vector<unsigned char>& data,
                  const std::vector<piece>& pieces, search_path path) {
  searcher search = make_searcher(pattern, 0, path);
  std::vector<std::uint64_t> found;
  for (const piece& p : pieces) {
    if (p.zeros) {
      search_zeros(search, p.size, found);
    } else {
      search_piece(search, data.data() + p.at, p.size, found);
    }
    // Nothing is reported that the bytes fed do not hold whole.
    check(found.empty() || found.back() + pattern.length <= search.position);
  }
  check(found == plain_search(pattern, data));
}

// The filter, fed whole sectors, passes the sectors in which the plain search's matches start.
void check_filter(const byte_pattern& pattern, const std::vector<unsigned char>& data,
                  unsigned seed) {
  const std::vector<std::uint64_t> matches = plain_search(pattern, data);
  std::vector<std::uint64_t> expected;
  for (const std::uint64_t m : matches) {
    if (expected.empty() || expected.back() != m / SECTOR_SIZE + 1) {
      expected.push_back(m / SECTOR_SIZE + 1);
    }
  }
  find_filter filter = make_find_filter(pattern, SECTOR_SIZE, 0);
  std::vector<passed_sector> passed;
  std::vector<std::uint64_t> got;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t sectors = 1 + (seed = seed * 1103515245 + 12345) % 3;
    const std::size_t size = std::min(sectors * SECTOR_SIZE, data.size() - at);
    find_in_piece(filter, at / SECTOR_SIZE + 1, data.data() + at, size, passed);
    for (const passed_sector& p : passed) {
      check(p.count <= SECTOR_SIZE);
      got.push_back(p.sector);
    }
    passed.clear();
    at += size;
  }
  find_at_end(filter, nullptr, 0, passed);
  std::transform(passed.begin(), passed.end(), std::back_inserter(got),
                 [](const passed_sector& p) { return p.sector; });
  check(got == expected);
  check(filter.matches == matches.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = std::min<std::size_t>(data[0], size - 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), length);
  const std::optional<byte_pattern> pattern =
      data[0] % 2 == 1 ? text_pattern(text) : parse_hex_pattern(text);
  if (!pattern) return 0;
  check(pattern->length >= 1 && pattern->length <= PATTERN_LIMIT);
  check(std::any_of(pattern->fixed.begin(), pattern->fixed.begin() + pattern->length,
                    [](bool fixed) { return fixed; }));
  unsigned seed = data[1 + length];
  std::vector<unsigned char> stream;
  std::vector<piece> pieces;
  for (std::size_t at = 2 + length; at < size;) {
    if (data[at] == 0xfe && at + 1 < size) {
      const std::size_t zeros = std::size_t{data[at + 1]} * 8;
      if (zeros > 0) pieces.push_back({stream.size(), zeros, true});
      stream.resize(stream.size() + zeros, 0);
      at += 2;
      continue;
    }
    const std::size_t piece_size = 1 + (seed = seed * 1103515245 + 12345) % 300;
    std::size_t end = std::min(size, at + piece_size);
    end = static_cast<std::size_t>(std::find(data + at, data + end, 0xfe) - data);
    if (end == at) end = at + 1;
    pieces.push_back({stream.size(), end - at, false});
    stream.insert(stream.end(), data + at, data + end);
    at = end;
  }
  // Zeros not looked at stand for zeros only where the pattern cannot match them alone, as
  // the listing gives them; elsewhere they are fed as bytes.
  for (const search_path path : usable_search_paths()) check_search(*pattern, stream, pieces, path);
  check_filter(*pattern, stream, seed);
  return 0;
}
