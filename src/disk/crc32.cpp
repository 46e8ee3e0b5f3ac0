/*
 * Computes two CRC-32 variants a byte at a time, each from a 256-entry table built at compile
 * time; they differ only in polynomial.
 */
#include "disk/crc32.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> make_table(std::uint32_t polynomial) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Shifts right, so the polynomials must be given with their bits reversed.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1U) != 0 ? polynomial ^ (c >> 1U) : c >> 1U;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> TABLE = make_table(0xEDB88320U);
constexpr std::array<std::uint32_t, 256> CASTAGNOLI_TABLE = make_table(0x82F63B78U);

}  // namespace

std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc) {
  // Inverting here and on return lets a result be passed back as `crc` to continue over the next
  // piece; a size of 0 returns `crc` unchanged.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = TABLE[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8U);
  return ~crc;
}

std::uint32_t crc32c(const unsigned char* data, std::size_t size, std::uint32_t crc) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = CASTAGNOLI_TABLE[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8U);
  }
  return ~crc;
}
