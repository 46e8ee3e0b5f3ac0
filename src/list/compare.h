// --compare's test of one sector against the other file's: pure, and as fast as memcmp where
// they agree (the usual case), counting only where they do not.
#pragma once

#include <cstddef>

/// How two sectors differ: `bytes` that differ (0: none), the first at offset `first`.
struct sector_difference {
  std::size_t bytes;
  std::size_t first;
};

/// Compares `count` bytes of `a` and `b`.
sector_difference compare_sector(const unsigned char* a, const unsigned char* b, std::size_t count);
