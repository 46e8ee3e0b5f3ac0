// Two bytes compared across a block: in random data a pair of given bytes at a given distance
// turns up once in 65536 offsets, so the full compare is rare and the scan runs at the speed
// of its loads.
#include "list/search_x86.h"

#ifdef TULVO_X86_SEARCH

#include <immintrin.h>

namespace {

/// Appends the starts of `mask` (bit i: `start` + i) at which the whole pattern matches.
void confirm(const byte_pattern& pattern, const unsigned char* data, std::size_t start,
             std::uint64_t mask, std::uint64_t base, std::vector<std::uint64_t>& found) {
  // Clearing the lowest set bit each round visits candidates in ascending order, which keeps
  // `found` sorted. A mask of 0b101000 with `start` 32 tries offsets 35 and then 37.
  for (; mask != 0; mask &= mask - 1) {
    // The count of trailing zeros is undefined for 0; the loop condition keeps that case out.
    const std::size_t at = start + static_cast<std::size_t>(__builtin_ctzll(mask));
    if (pattern_matches_at(pattern, data + at)) found.push_back(base + at);
  }
}

}  // namespace

// The caller must have picked this path for a processor that has the instructions, and must try
// the starts from the returned offset on itself. With 55 starts, the 32-step loop covers 0 to 31,
// the 16-step loop 32 to 47, and 48 is returned, leaving seven.
__attribute__((target("sse2"))) std::size_t scan_pairs_sse2(const byte_pattern& pattern,
                                                            byte_pair pair,
                                                            const unsigned char* data,
                                                            std::size_t starts, std::uint64_t base,
                                                            std::vector<std::uint64_t>& found) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(pattern.bytes[pair.first]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(pattern.bytes[pair.second]));
  // Shifting both load addresses by the bytes' places in the pattern makes lane i of either load
  // speak for the same start. With the pair at 2 and 5 and `start` 16, lane 3 compares data[21]
  // and data[24], both for a match at 19.
  const unsigned char* const at_first = data + pair.first;
  const unsigned char* const at_second = data + pair.second;
  // A lambda is a function of its own, so it needs the target attribute too before the intrinsics
  // can be inlined into it.
  const auto hits = [&](std::size_t start) __attribute__((target("sse2"))) {
    // Starts fall at any address, hence the unaligned loads. They stay within the data because
    // `pattern.length` − 1 bytes follow the last start.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_first + start));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_second + start));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second));
  };
  std::size_t start = 0;
  for (; start + 32 <= starts; start += 32) {
    const __m128i low = hits(start);
    const __m128i high = hits(start + 16);
    // Joining the two halves costs one test and one branch per 32 starts in the usual case of no
    // candidate; the separate masks are built only after a hit.
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) continue;
    // Bits 0 to 15 stand for the low half and 16 to 31 for the high one. The cast comes before the
    // shift so that a hit in the top lane does not shift into a signed int's sign bit.
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                      static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
    confirm(pattern, data, start, mask, base, found);
  }
  // Fewer than 32 starts are left here, so this runs at most once.
  for (; start + 16 <= starts; start += 16) {
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hits(start)));
    if (mask != 0) confirm(pattern, data, start, mask, base, found);
  }
  return start;
}

// Works as the SSE2 scan does with lanes twice as wide: 64 starts a round, then at most one step
// of 32, leaving up to 31 to the caller.
__attribute__((target("avx2"))) std::size_t scan_pairs_avx2(const byte_pattern& pattern,
                                                            byte_pair pair,
                                                            const unsigned char* data,
                                                            std::size_t starts, std::uint64_t base,
                                                            std::vector<std::uint64_t>& found) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern.bytes[pair.first]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(pattern.bytes[pair.second]));
  const unsigned char* const at_first = data + pair.first;
  const unsigned char* const at_second = data + pair.second;
  const auto hits = [&](std::size_t start) __attribute__((target("avx2"))) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_first + start));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_second + start));
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second));
  };
  std::size_t start = 0;
  for (; start + 64 <= starts; start += 64) {
    const __m256i low = hits(start);
    const __m256i high = hits(start + 32);
    // testz returns nonzero when the AND of its operands is all zero, so giving it the same value
    // twice asks whether either half has a hit.
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)) != 0) {
      continue;
    }
    // Each movemask returns an int that is negative when lane 31 hits. Going through uint32_t
    // stops sign extension: 0x80000000 widened directly would set the upper 32 bits too and report
    // false candidates.
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
                                   << 32;
    confirm(pattern, data, start, mask, base, found);
  }
  for (; start + 32 <= starts; start += 32) {
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits(start)));
    if (mask != 0) confirm(pattern, data, start, mask, base, found);
  }
  return start;
}

// Comparing bytes into a mask register needs AVX512BW on top of AVX512F, so both are named. One
// load already fills a 64-bit mask, so there is no unrolled loop, and up to 63 starts are left to
// the caller.
__attribute__((target("avx512f,avx512bw"))) std::size_t scan_pairs_avx512(
    const byte_pattern& pattern, byte_pair pair, const unsigned char* data, std::size_t starts,
    std::uint64_t base, std::vector<std::uint64_t>& found) {
  const __m512i first = _mm512_set1_epi8(static_cast<char>(pattern.bytes[pair.first]));
  const __m512i second = _mm512_set1_epi8(static_cast<char>(pattern.bytes[pair.second]));
  const unsigned char* const at_first = data + pair.first;
  const unsigned char* const at_second = data + pair.second;
  std::size_t start = 0;
  for (; start + 64 <= starts; start += 64) {
    const __m512i a = _mm512_loadu_si512(at_first + start);
    const __m512i b = _mm512_loadu_si512(at_second + start);
    // The first comparison's mask gates the second: a lane that failed the first byte gives 0, so
    // the result is the AND of both without a separate instruction.
    const __mmask64 mask = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a, first), b, second);
    if (mask != 0) confirm(pattern, data, start, mask, base, found);
  }
  return start;
}

#endif
