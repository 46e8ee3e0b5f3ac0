// The vector scans of the search: candidates are the offsets at which two fixed bytes of the
// pattern stand at their distance, found 16, 32 or 64 offsets at a time; each is then compared in
// full. For the search to pick from at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "list/pattern.h"

#if defined(__x86_64__) || defined(__i386__)
#define TULVO_X86_SEARCH 1

/// The two fixed bytes the scans compare: at `first` and `second` of the pattern.
struct byte_pair {
  std::size_t first;
  std::size_t second;
};

/// Appends `base` + each start below `starts` at which the pattern matches `data`, for the
/// starts of whole 16-byte steps; returns how many starts it covered (the rest are the
/// caller's). SSE2 only. `data` holds the pattern's length − 1 bytes past `starts`.
std::size_t scan_pairs_sse2(const byte_pattern& pattern, byte_pair pair, const unsigned char* data,
                            std::size_t starts, std::uint64_t base,
                            std::vector<std::uint64_t>& found);

/// The same in 32-byte steps; AVX2 only.
std::size_t scan_pairs_avx2(const byte_pattern& pattern, byte_pair pair, const unsigned char* data,
                            std::size_t starts, std::uint64_t base,
                            std::vector<std::uint64_t>& found);

/// The same in 64-byte steps; AVX512BW only.
std::size_t scan_pairs_avx512(const byte_pattern& pattern, byte_pair pair,
                              const unsigned char* data, std::size_t starts, std::uint64_t base,
                              std::vector<std::uint64_t>& found);

#endif
