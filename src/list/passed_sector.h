// A sector that a filter lets into the listing: its page, with one line before its form feed
// that says why it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct passed_sector {
  std::uint64_t sector;
  const unsigned char* bytes;  ///< valid until the filter's next step
  std::size_t count;
  std::string line;                      ///< "\n Found at ...\r\n", "\n Differs from ...\r\n", ...
  std::vector<unsigned char> marks;      ///< per byte, nonzero where a match covers it; empty: none
  const unsigned char* other = nullptr;  ///< OTHER's bytes there, valid as `bytes` is; null: none
  std::size_t other_count = 0;           ///< how many of them OTHER holds
  bool says_unreadable = false;          ///< the line says a sector could not be read
};
