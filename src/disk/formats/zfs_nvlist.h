// The name/value list at the heart of a ZFS vdev label, in its XDR encoding (big-endian words,
// strings padded to 4 bytes): the pool's name and GUID, read from the list's top level. Pure
// and bounded: nothing outside the bytes given is read, and each pair moves past itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct zfs_pool {
  std::string name;        ///< empty: none found
  std::uint64_t guid = 0;  ///< 0: none found
};

/// The pool named by the XDR nvlist in the `size` bytes at `list` (its 12-byte header first).
zfs_pool zfs_pool_of(const unsigned char* list, std::size_t size);
