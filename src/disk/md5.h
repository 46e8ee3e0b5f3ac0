// MD5 (RFC 1321), for the name-based UUIDs some formats' identifiers are derived by.
#pragma once

#include <array>
#include <cstddef>

using md5_digest = std::array<unsigned char, 16>;

/// The MD5 digest of `size` bytes.
md5_digest md5(const unsigned char* data, std::size_t size);
