// The writer of a restore: OUTPUT opened on the first page that passed, the pages' bytes
// gathered into large writes (made on a thread of their own while the next are gathered), each page
// after a gap seeked to its place, runs of zeros past the end of a file left as holes, and sectors
// that could not be read passed over. Failures are kept in the writer for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "restore/parser.h"
#include "restore/restore.h"
#include "restore/write_behind.h"
#include "system/raw_buffer.h"

/// OUTPUT, opened on the first page, and the bytes waiting to go to it.
struct restore_output {
  const restore_opener* open;
  restore_target target;
  bool opened;
  bool pages_put;                  // a page has been written (or passed over) into OUTPUT
  restore_result trouble;          // open_failed, write_error or bad_listing once one happened
  int cause;                       // the errno of a write_error
  listing_error error;             // where and why, for bad_listing
  std::uint64_t unreadable_ahead;  // the first unreadable sectors line the check found; 0: none
  std::uint64_t skip_ahead;        // the header of the first page after a gap it found; 0: none
  page_buffer<unsigned char> buffer;
  std::size_t used;
  page_buffer<unsigned char> spare;      // filled while the writing thread writes `buffer`'s bytes
  std::unique_ptr<write_behind> behind;  // once OUTPUT is open; last, so it ends first
};

/// True where the restore's source asks it to stop (a signal came).
inline bool stop_asked(const restore_source& source) {
  return source.interrupted != nullptr && source.interrupted();
}

/// Writes out the bytes waiting; false (with out.trouble) where a write failed.
bool flush_restore_output(restore_output& out);

/// Opens OUTPUT and, where it is positioned, seeks to where `page` goes (null: nowhere).
bool open_restore_output(restore_output& out, const restored_page* page);

/// Opens OUTPUT on the first page, then writes (or passes over) the page's sectors; a long
/// run stops at a whole sector when `source` asks to stop.
bool put_restored_page(restore_output& out, const restored_page& page,
                       const restore_source& source);
