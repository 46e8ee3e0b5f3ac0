// The listing loop: reads the input's sectors, lets a filter pick some of them (--find,
// --compare), squeezes repeats where asked, hands each page to
// the listing stream, gives a run of sectors that could not be read (or, with a mapfile, that
// its rescue left unread) one page, streams it out
// before a read that would wait, shows progress, and stops at a page boundary when an
// interrupt comes.
#pragma once

#include <cstdint>
#include <string_view>

#include "list/listing_stream.h"
#include "list/progress.h"
#include "list/read_record.h"
#include "list/rescue_mask.h"
#include "list/sector_filter.h"
#include "system/sector_reader.h"

enum class listed {
  complete,
  past_end,
  read_error,
  other_read_error,  ///< reading the file a --compare compares with failed
  write_error,
  interrupted
};

/// How a listing ended. With read_error, the reader's error is the errno of the read or seek
/// that ended it.
struct listing_outcome {
  listed result;
  std::uint64_t unreadable_sectors;  ///< sectors listed as "could not be read" (--keep-going)
  int unreadable_errno;              ///< the errno of the first of them; 0 when there is none
  std::uint64_t unrescued_sectors;   ///< sectors listed as "could not be read" by the mapfile
};

struct listing_run {
  std::string_view input_name;
  std::uint64_t first;  ///< the first sector asked for
  std::uint64_t start;  ///< the offset of its first byte (the largest offset past any)
  bool squeeze;
  rescue_mask* rescue;  ///< --mapfile: the sectors its rescue left unread; null: none
  map_keeper* keeper;   ///< --save-map: where what was read is noted; null: nowhere
};

/// Lists what `reader` reads, in sectors of the reader's size, and `filter` lets through;
/// `sector` ends as the last sector read.
listing_outcome list_input(const listing_run& run, sector_reader& reader, sector_filter& filter,
                           listing_stream& listing, progress_meter& progress,
                           std::uint64_t& sector);
