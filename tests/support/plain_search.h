// The search done the plain way, for the search's tests and fuzzer to compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "list/pattern.h"

/// Every offset at which the pattern matches, tried one by one.
inline std::vector<std::uint64_t> plain_search(const byte_pattern& pattern,
                                               const std::vector<unsigned char>& data) {
  std::vector<std::uint64_t> found;
  for (std::size_t start = 0; start + pattern.length <= data.size(); ++start) {
    bool match = true;
    for (std::size_t i = 0; i < pattern.length && match; ++i) {
      match = !pattern.fixed[i] || data[start + i] == pattern.bytes[i];
    }
    if (match) found.push_back(start);
  }
  return found;
}
