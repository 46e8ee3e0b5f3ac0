/*
 * Folds the input, 64 bytes at a time, into four 32-bit words that start from fixed values. The
 * full blocks are read straight from the caller's buffer, then a padded copy of the remainder
 * follows. Blocks must go in order, since each one starts from the state the last one left. Words
 * are little-endian in the input, the length and the digest.
 */
#include "disk/md5.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::array<std::uint32_t, 64> SINES = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Four shifts for each round of 16 steps, used in turn: step 21 takes entry 1 * 4 + 1 = 5, a shift
// of 9.
constexpr std::array<unsigned, 16> SHIFTS = {7, 12, 17, 22, 5, 9,  14, 20,
                                             4, 11, 16, 23, 6, 10, 15, 21};

// Needs n from 1 to 31, as a shift by 32 is undefined; the table's values run from 4 to 23.
std::uint32_t rotated(std::uint32_t x, unsigned n) {
  return (x << n) | (x >> (32U - n));
}

/// The round function and message word of step `i`.
std::uint32_t mixed(unsigned i, std::uint32_t b, std::uint32_t c, std::uint32_t d, unsigned& word) {
  switch (i / 16) {
    case 0:
      word = i;
      return (b & c) | (~b & d);
    case 1:
      word = (5 * i + 1) % 16;
      return (d & b) | (~d & c);
    case 2:
      word = (3 * i + 5) % 16;
      return b ^ c ^ d;
    default:
      word = (7 * i) % 16;
      return c ^ (b | ~d);
  }
}

void add_block(std::array<std::uint32_t, 4>& state, const unsigned char* block) {
  std::array<std::uint32_t, 16> m{};
  for (std::size_t j = 0; j < 16; ++j) {
    const unsigned char* p = block + 4 * j;
    // Built byte by byte, so the result depends on neither the host's byte order nor the alignment
    // of `block`.
    m[j] = p[0] | (std::uint32_t{p[1]} << 8U) | (std::uint32_t{p[2]} << 16U) |
           (std::uint32_t{p[3]} << 24U);
  }
  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    unsigned word = 0;
    // Computed before the four words move along, from their old values; the unsigned sums wrap
    // modulo 2^32, as MD5 requires.
    const std::uint32_t f = mixed(i, b, c, d, word) + a + SINES[i] + m[word];
    a = d;
    d = c;
    c = b;
    b += rotated(f, SHIFTS[(i / 16) * 4 + i % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

md5_digest md5(const unsigned char* data, std::size_t size) {
  std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::size_t whole = size - size % 64;
  for (std::size_t at = 0; at < whole; at += 64) add_block(state, data + at);
  // The tail, a 1 bit, zeros to 56 bytes of the last block, and the length in bits.
  std::vector<unsigned char> tail(data + whole, data + size);
  // A tail of 55 bytes still fits one block with its length; one of 56 becomes 57 here, is filled
  // to 120 and ends at 128, two blocks.
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (unsigned k = 0; k < 8; ++k) tail.push_back(static_cast<unsigned char>(bits >> (8 * k)));
  for (std::size_t at = 0; at < tail.size(); at += 64) add_block(state, tail.data() + at);
  md5_digest digest{};
  for (unsigned k = 0; k < 16; ++k) {
    digest[k] = static_cast<unsigned char>(state[k / 4] >> (8 * (k % 4)));
  }
  return digest;
}
