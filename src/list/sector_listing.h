// One sector of input becomes one page of the listing:
//
//   \r\n\n File: DATA.BIN                          Sector:    1 (1h)  Length:  22 (16h)\r\n\n
//   \n   0  * 48 65 6c 6c 6f 2c 20 77-6f 72 6c 64 21 0d 0a 00 *    *Hello, world!...*\r\n
//     10  * 1a 7f 80 61 62 63                               *    *...abc*\r\n
//   \f
//
// A lone LF stands above every pair of dump lines and a form feed ends the page. Rendering is
// pure (bytes in, page bytes out) so that it can be tested, benchmarked and fuzzed without I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/cpu_features.h"

/// A page renderer: writes the page for `bytes[0..count)` (count 1 to MAX_SECTOR_SIZE) of a
/// sector of `sector_size` bytes into `out`, which holds at least page_capacity(name.size(),
/// count) bytes, and returns the page's length. A page is as many dump lines as its bytes take,
/// whatever the sector size; its header names the size where it is not SECTOR_SIZE.
using page_renderer = std::size_t (*)(char* out, std::string_view name, std::uint64_t sector,
                                      const unsigned char* bytes, std::size_t count,
                                      std::size_t sector_size);

/// Upper bound on the length of a page of `count` bytes (at least 1) whose header names a file
/// of `name_length` bytes. Each 32 dump lines take at most 2640 bytes (four-digit offsets and
/// the LFs above the pairs included); the first 2816 also leave room for the header, the form
/// feed, or the line of sectors that could not be read.
constexpr std::size_t page_capacity(std::size_t name_length, std::size_t count) {
  return name_length + 2816 * ((count + 511) / 512);
}

/// Portable table-driven renderer; always built, the reference for the vector paths.
std::size_t render_page_portable(char* out, std::string_view name, std::uint64_t sector,
                                 const unsigned char* bytes, std::size_t count,
                                 std::size_t sector_size);

/// SSSE3 renderer (x86 only); call only where cpu_has_ssse3() (cpu_features.h).
std::size_t render_page_ssse3(char* out, std::string_view name, std::uint64_t sector,
                              const unsigned char* bytes, std::size_t count,
                              std::size_t sector_size);

/// AVX2 renderer (x86 only); call only where cpu_has_avx2().
std::size_t render_page_avx2(char* out, std::string_view name, std::uint64_t sector,
                             const unsigned char* bytes, std::size_t count,
                             std::size_t sector_size);

/// The fastest renderer that this processor runs.
page_renderer best_page_renderer();

/// Renders with the fastest path available (the processor is asked on the first call).
std::size_t render_page(char* out, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count, std::size_t sector_size);

/// A page without its header: the dump lines of `bytes[0..count)` and the form feed, as the
/// page renderer of the same path writes them after the header; returns their length.
using dump_renderer = std::size_t (*)(char* out, const unsigned char* bytes, std::size_t count);

std::size_t render_dump_portable(char* out, const unsigned char* bytes, std::size_t count);
std::size_t render_dump_ssse3(char* out, const unsigned char* bytes, std::size_t count);
std::size_t render_dump_avx2(char* out, const unsigned char* bytes, std::size_t count);

/// The fastest dump renderer that this processor runs.
dump_renderer best_dump_renderer();

/// What the headers of one listing share from page to page: all but the sector's numbers
/// while the name and the length stay the same. The sector size is the listing's, for good.
struct header_cache {
  std::size_t sector_size;    ///< the listing's: headers name it where it is not SECTOR_SIZE
  std::string name;           ///< the name `before_sector` was made for
  std::string before_sector;  ///< "\r\n\n File: NAME  Sector: ", the name padded
  std::size_t count;          ///< the length `after_sector` shows; 0 before the first header
  std::string after_sector;   ///< "h)  Length: COUNT (COUNTh)\r\n\n", the size before the CR LF
};

/// The cache of a listing of sectors of `sector_size` bytes, before its first header.
inline header_cache make_header_cache(std::size_t sector_size) {
  return {sector_size, {}, {}, 0, {}};
}

/// Writes the header of the page of `count` bytes (1 to MAX_SECTOR_SIZE) at `sector`, exactly as
/// the page renderers do, copying from `cache` what did not change since the header before it and
/// making anew what did; returns its length.
std::size_t render_header_cached(char* out, header_cache& cache, std::string_view name,
                                 std::uint64_t sector, std::size_t count);
