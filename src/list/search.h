// Finding a pattern in a stream fed in pieces of any size: a match may start in one piece and
// end in a later one. Every match is reported once, by the offset of its first byte, in order;
// overlapping matches all count. Pure: bytes in, offsets out.
//
// The fast path looks for the pattern's rarest fixed byte with memchr (vectorised in the C
// library) and checks the rest where it is found; the portable path tries every offset. Both
// give the same offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "list/pattern.h"

struct searcher {
  byte_pattern pattern;
  std::size_t anchor;  ///< the fixed byte memchr looks for (the rarest by its kind)
  bool fast;           ///< the memchr path; false: the portable one
  std::array<unsigned char, PATTERN_LIMIT> carry;  ///< the stream's last `carried` bytes
  std::size_t carried;     ///< below the pattern's length: a match may start there
  std::uint64_t position;  ///< the offset of the next byte fed
};

/// A searcher whose first byte fed is at offset `position`.
searcher make_searcher(const byte_pattern& pattern, std::uint64_t position, bool fast = true);

/// Feeds `size` bytes; appends to `found` the offsets of the matches they complete.
void search_piece(searcher& search, const unsigned char* data, std::size_t size,
                  std::vector<std::uint64_t>& found);

/// Feeds `count` bytes of zeros without looking at most of them where the pattern cannot match
/// zeros alone (a hole of a sparse file): only the zeros next to other bytes can be in a match.
void search_zeros(searcher& search, std::uint64_t count, std::vector<std::uint64_t>& found);

/// Starts afresh at `position`: no match runs across what came before it (bytes that could not
/// be read).
void restart_search(searcher& search, std::uint64_t position);

/// Every match that starts before this offset has been reported.
inline std::uint64_t search_settled(const searcher& search) {
  return search.position - search.carried;
}
