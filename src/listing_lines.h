// Readers for the single lines of a page, their CRs already dropped. Each checks its line
// against what the renderer writes and names the first fault it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing_parser.h"

/// A header line's numbers, valid where fault is none.
struct header_fields {
  std::uint64_t sector;
  std::size_t count;
  listing_fault fault;
};

/// A repeat line's run first..last and the sector it repeats, valid where fault is none.
struct repeat_fields {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t same_as;
  listing_fault fault;
};

/// True where `line` opens with " File: ", as every header does.
bool has_file_label(std::string_view line);

/// Reads " File: NAME  Sector: %4d (%xh)  Length: %3d (%xh)" from the right, so the name may
/// hold anything; the name is padded to 32 columns at least.
header_fields read_header_line(std::string_view line);

/// Reads " Sectors S-E (Sh-Eh) are the same as sector P" or " Sector S (Sh) is the same as
/// sector P"; the run's place after the page is for the caller to check.
repeat_fields read_repeat_line(std::string_view line);

/// True where `line` opens like a dump line at some offset: " %3x  * ".
bool looks_like_dump_line(std::string_view line);

/// Reads the 79 columns of full dump line `index` into `out`, none of them an LF; false for
/// anything else, which read_dump_line then names.
bool read_full_dump_line(const char* line, std::size_t index, unsigned char* out);

/// Reads dump line `index` (offset 16 × index) of a page, which must show `expected` bytes
/// (1 to 16), into `out`.
listing_fault read_dump_line(std::string_view line, std::size_t index, std::size_t expected,
                             unsigned char* out);
