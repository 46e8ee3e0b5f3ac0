// --compare: only the sectors of FILE that differ from OTHER's sector of the same number are
// listed. OTHER (a file or a disk) is read at the offsets of FILE's pieces; a hole of FILE is
// compared without reading OTHER where OTHER has a hole there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "list/passed_sector.h"
#include "system/input.h"
#include "system/sector_rereads.h"

struct compare_filter {
  input_file* other;
  std::size_t sector_size;  ///< the size in force, 1 to MAX_SECTOR_SIZE
  std::string shown_name;   ///< OTHER as the lines show it
  bool keep_going;          ///< a sector of OTHER that cannot be read is listed, not the end
  std::vector<unsigned char> block;  ///< OTHER's bytes for the piece being compared
  sector_rereads rereads;            ///< single sectors of OTHER after a failed read
  std::uint64_t hole_from;           ///< OTHER is known to hold zeros in [hole_from, hole_to)
  std::uint64_t hole_to;
  bool knows_holes;          ///< OTHER tells where its holes are
  std::uint64_t differing;   ///< sectors listed as differing
  std::uint64_t unreadable;  ///< sectors of OTHER that could not be read (keep_going)
  int unreadable_errno;      ///< the errno of the first of them
  int error;                 ///< the errno of OTHER's read that ended the listing; 0: none
  std::uint64_t file_end;    ///< offset just past the last byte of FILE taken: the next one's
  bool goes_on;              ///< OTHER holds bytes past the end of FILE
};

/// A filter comparing with `other` (opened for reading), named `shown_name` in the lines, in
/// sectors of `sector_size` bytes from offset `start` (the first sector's).
compare_filter make_compare_filter(input_file& other, std::string shown_name, bool keep_going,
                                   std::size_t sector_size, std::uint64_t start);

/// Closes what reading OTHER opened besides OTHER itself.
void end_compare_filter(compare_filter& filter);

/// Compares `count` bytes of FILE (sectors from `first_sector`, all but the last full; null:
/// that many zeros, a hole) with OTHER; appends the sectors that differ to `passed`. Returns the
/// bytes taken, all of them for bytes read, whole sectors of a hole (a bounded number of pages
/// at a time). Stops early at a read error on OTHER without keep_going (error is set then).
std::uint64_t compare_piece(compare_filter& filter, std::uint64_t first_sector,
                            const unsigned char* bytes, std::uint64_t count,
                            std::vector<passed_sector>& passed);

/// FILE's sector of `count` bytes could not be read: it is not compared.
void compare_across_gap(compare_filter& filter, std::size_t count);

/// FILE ended before its range did: notes whether OTHER goes on past it.
void compare_at_end(compare_filter& filter, bool file_ended);
