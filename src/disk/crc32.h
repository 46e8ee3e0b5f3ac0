// The CRC-32 of GPT headers and entry arrays (IEEE 802.3, reflected, as zlib computes it), and
// CRC-32C (Castagnoli, reflected) of the superblocks that use it.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);

/// The CRC-32C of `size` bytes, continuing from `crc` (0 to start), inverted before and after
/// as iSCSI and ext4 compute it.
std::uint32_t crc32c(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);
