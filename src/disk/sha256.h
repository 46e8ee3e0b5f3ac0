// SHA-256, for the checksum a LUKS2 header carries over itself and its JSON area. Pure: bytes in,
// digest out.
#pragma once

#include <array>
#include <cstddef>

/// The SHA-256 digest of `size` bytes.
std::array<unsigned char, 32> sha256(const unsigned char* data, std::size_t size);
