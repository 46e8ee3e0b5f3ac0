// How the pure readers of disk structures (partition tables, filesystem signatures) get bytes:
// they ask for the pieces they need and the caller reads them, so the parsers never touch a
// file and a test or fuzzer can hand them any image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/// Fills `out` with the `size` bytes at `offset`; false when they cannot be read. The readers
/// never ask for bytes past the size they were told.
using read_bytes = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t size)>;

/// Little-endian fields of on-disk structures.
inline std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
inline std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

/// Big-endian fields, where a format keeps them so (HFS+, APFS, ZFS's lists).
inline std::uint16_t be16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8U | p[1]);
}
inline std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24U | static_cast<std::uint32_t>(p[1]) << 16U |
         static_cast<std::uint32_t>(p[2]) << 8U | p[3];
}
inline std::uint64_t be64(const unsigned char* p) {
  return static_cast<std::uint64_t>(be32(p)) << 32U | be32(p + 4);
}

/// `units` UTF-16LE code units up to the first NUL, as UTF-8; a surrogate that is not half of
/// a pair becomes U+FFFD.
std::string utf8_of_utf16le(const unsigned char* data, std::size_t units);
