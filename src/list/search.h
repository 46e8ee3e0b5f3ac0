// Finding a pattern in a stream fed in pieces of any size: a match may start in one piece and
// end in a later one. Every match is reported once, by the offset of its first byte, in order;
// overlapping matches all count. Pure: bytes in, offsets out.
//
// The fast paths find candidates and check the rest of the pattern only there: on x86, the
// offsets at which two fixed bytes (the rarest, and the one farthest from it) stand at their
// distance, compared 16, 32 or 64 offsets at a time; elsewhere, the rarest fixed byte found with
// memchr (vectorised in the C library). The portable path tries every offset. All give the
// same offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "list/pattern.h"

/// How candidates are found: every offset tried; the rarest fixed byte by memchr; two fixed
/// bytes at their distance, 16 (SSE2), 32 (AVX2) or 64 (AVX512BW) offsets at a time.
enum class search_path { portable, memchr, pairs_sse2, pairs_avx2, pairs_avx512 };

/// The fastest path this build and processor run.
search_path best_search_path();

/// Every path this build and processor run, the portable one first.
std::vector<search_path> usable_search_paths();

struct searcher {
  byte_pattern pattern;
  std::size_t anchor;   ///< the fixed byte memchr looks for (the rarest by its kind)
  std::size_t partner;  ///< the fixed byte farthest from the anchor (the anchor, if alone)
  search_path path;
  std::array<unsigned char, PATTERN_LIMIT> carry;  ///< the stream's last `carried` bytes
  std::size_t carried;     ///< below the pattern's length: a match may start there
  std::uint64_t position;  ///< the offset of the next byte fed
};

/// A searcher whose first byte fed is at offset `position`.
searcher make_searcher(const byte_pattern& pattern, std::uint64_t position,
                       search_path path = best_search_path());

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
