// Reads after a failure: the sectors of a block whose read failed are read again one at a time,
// so that every sector that can be read is listed, and the blocks after them follow. From a
// block device these reads bypass the page cache (O_DIRECT on a second descriptor, reopened
// through /proc/self/fd/N so that standard input works too), so that a bad 512-byte sector
// costs only itself and not the rest of its cache page or read-ahead window. Where O_DIRECT is
// refused, or the device's logical sector is larger than the listing's sector (of the size in
// force), they are plain reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/file_identity.h"

struct sector_rereads {
  bool prepared = false;  ///< whether direct reads were tried
  int direct_fd = -1;     ///< the input opened anew with O_DIRECT; -1: plain reads
  std::vector<unsigned char> direct_buffer;  ///< room for an aligned read
};

/// Where the reads come from: the input's descriptor, its kind, where its listing starts, and
/// the listing's sector size.
struct reread_source {
  int fd;
  file_kind kind;
  std::uint64_t start;
  std::size_t sector_size;
};

/// Reads up to `size` bytes at `offset` past the source's start into `out`, without moving the
/// descriptor's offset: the bytes read, 0 at the end, or -1 with errno. Only whole sectors at
/// sector offsets are read past the page cache.
long reread(sector_rereads& rereads, const reread_source& source, std::uint64_t offset,
            unsigned char* out, std::size_t size);

/// Closes what the reads opened.
void end_rereads(sector_rereads& rereads);
