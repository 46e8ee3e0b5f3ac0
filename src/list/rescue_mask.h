// --mapfile: which of a rescued image's sectors the rescue left unread. A sector is rescued
// only where every byte of it lies in a finished block; any other takes the worst status of its
// bytes (bad sector, then non-scraped, non-trimmed, non-tried), and bytes the map does not
// cover count as non-tried. The listing walks forward, so the mask keeps its place in the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "disk/mapfile.h"

/// The cause of a sector the rescue left unread, in the order a sector of two takes the first:
/// an unreadable run's cause, below the errno values (which are positive).
enum unrescued_cause : int {
  unrescued_bad_sector = -1,
  unrescued_non_scraped = -2,
  unrescued_non_trimmed = -3,
  unrescued_non_tried = -4,
};

struct rescue_mask {
  const std::vector<map_block>* blocks;
  std::size_t next = 0;  ///< the first block that may hold the bytes asked about next
};

/// Sectors from `offset` on with one status: `cause` 0 for rescued ones.
struct rescue_span {
  int cause;
  std::uint64_t sectors;  ///< at least 1
};

/// The run of sectors of `sector_size` bytes that starts at byte `offset` and shares the status of
/// its first sector, within the bytes before `end` (the last sector may be short). Offsets
/// asked about never go back.
rescue_span rescue_span_at(rescue_mask& mask, std::uint64_t offset, std::uint64_t end,
                           std::size_t sector_size);

/// The status a saved map gives a sector that could not be read for `error` (an errno, or
/// below 0 the cause its rescue gave): a bad sector, or the rescue's own status.
map_status saved_status(int error);

/// "not rescued (bad sector)", ... for a cause below 0.
std::string_view unrescued_text(int cause);
