// The CRC-32C (Castagnoli) that ext4, XFS and Btrfs keep over their superblocks.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32C of `size` bytes as it is usually given (reflected, inverted before and after),
/// continuing from `crc` (0 to start).
std::uint32_t crc32c(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);
