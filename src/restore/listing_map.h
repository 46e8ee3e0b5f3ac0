// A restore's listing file, read by both passes with map_read into buffers of their own, and
// mapped too so that the places to cut it into pieces are found without reading it all; only
// the few pages searched there are ever mapped in. A page the system cannot give (the file was
// cut short while mapped, or its medium failed) would end the program with SIGBUS where it is
// touched; while a map is held, that signal instead maps a page of zeros there (which no
// listing can hold, so the parser stops at it). A read that comes short gives zeros too, and
// map_lost_bytes() then tells the caller that the listing could not be read: whatever the
// parser made of those zeros, it is a read error.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#ifndef _WIN32
#include <signal.h>
#endif

struct listing_map {
  const char* data;    ///< the listing from where its descriptor stood
  std::size_t size;    ///< its bytes from there to its end when mapped
  void* base;          ///< the mapping, from a page boundary
  std::size_t mapped;  ///< the mapping's length
  int fd;
  long long end;  ///< the file's size when mapped
#ifndef _WIN32
  struct sigaction previous;  ///< SIGBUS as it was
#endif
};

/// Maps the regular file `fd` from its current offset to its end; none where it cannot be
/// mapped (Windows, an empty rest, a mapping the system refuses): then it is read instead.
std::optional<listing_map> map_listing(int fd);

/// Copies the `size` bytes at `at` of the listing into `room` by reading its file, which costs
/// less than mapping them in and letting them go; bytes it cannot read (the file cut short, its
/// medium failing) are zeros there, as in the map, and map_lost_bytes() says so.
std::string_view map_read(const listing_map& map, std::size_t at, std::size_t size, char* room);

/// True where nearly all of the listing's pages are in memory already (a listing just written
/// or read), so that reading it in several places at once costs no seeks on its disk.
bool map_in_memory(const listing_map& map);

/// True when zeros stood in for a page of the listing that could not be read, or the file is now
/// shorter than it was when mapped (so bytes of it may have read as zeros).
bool map_lost_bytes(const listing_map& map);

/// Unmaps the listing and gives SIGBUS back its former handling.
void unmap_listing(listing_map& map);
