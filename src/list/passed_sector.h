// A sector that a filter lets into the listing: its page, with one line before its form feed
// that says why it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct passed_sector {
  std::uint64_t sector;
  const unsigned char* bytes;  ///< valid until the filter's next step
  std::size_t count;
  std::string line;  ///< "\n Found at ...\r\n", "\n Differs from ...\r\n", ...
};
