// Restores the bytes a listing shows into OUTPUT. A listing that is a regular file is checked to
// its end before OUTPUT is opened, so a bad one changes nothing; any other listing (a pipe) is
// checked page by page and OUTPUT is opened once its first page has passed; before a read of it
// that would wait, the pages that passed are written out. Pages that skip sectors go to their own
// place where OUTPUT seeks. An interrupt ends the restore after the last whole page. Sectors that
// could not be read when the listing was made are passed over: OUTPUT keeps what it held there, and
// past its end they are a hole. Nothing here prints: the caller reports the outcome, with
// bad_listing_message for a bad listing and restored_message (restore/summary.h) for one that
// was restored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "restore/parser.h"

/// Where restored bytes go. Positioned: each page's bytes land at the parser's offset for it
/// ((first sector − 1) × the sector size for the first page and after a gap), reached with a
/// seek; otherwise they go out in order at the file's current offset.
struct restore_target {
  int fd;           ///< negative where OUTPUT could not be opened (the opener has said why)
  bool positioned;  ///< OUTPUT seeks and is not standard output's own file
  bool seeks;       ///< OUTPUT seeks (standard output's own file too): sectors that could not
                    ///< be read can be passed over
};

/// Opens OUTPUT; restore_listing calls it at most once, and only for a listing that has passed.
using restore_opener = std::function<restore_target()>;

/// How a restore ended.
enum class restore_result : std::uint8_t {
  restored,     ///< every page was written
  bad_listing,  ///< the listing failed its check: see error and pages_written
  read_error,   ///< reading the listing failed
  open_failed,  ///< the opener gave no file
  write_error,  ///< writing OUTPUT failed
  interrupted,  ///< a signal came: the whole pages before it were written
};

/// The outcome of one restore.
struct restore_outcome {
  restore_result result;
  listing_error error;  ///< where and why, for bad_listing
  bool pages_written;   ///< the pages before the fault (or the read error) were written to OUTPUT
  int cause;            ///< for read_error and write_error: the errno of the call that failed
  listing_tally tally;  ///< for restored: what the listing's pages put into OUTPUT
};

/// A target for the open file `fd`: positioned where it seeks and is not standard output's file.
restore_target make_restore_target(int fd, bool shares_standard_output);

/// The listing to restore, read from its current offset, and how to wait on it.
struct restore_source {
  int fd;
  bool regular_file;  ///< read twice: checked to its end, then written
  bool streams;       ///< a read may wait (a pipe, a terminal): see `ready`
  /// Waits up to `milliseconds` for data on `fd`; true when there is some. Used where `streams`.
  bool (*ready)(int fd, int milliseconds);
  /// Polled between pages and while waiting; null where the restore cannot be interrupted.
  bool (*interrupted)();
};

/// Restores the listing into the file that `open_output` opens, with `bounds` for the pages.
restore_outcome restore_listing(const restore_source& listing, const listing_bounds& bounds,
                                const restore_opener& open_output);

/// What a message about a fault adds where OUTPUT was changed before it.
inline constexpr std::string_view PAGES_WRITTEN = "; the pages before it were written";

/// "Bad listing NAME at line N: REASON", and "; the pages before it were written" where they
/// were; no line end. A reason about the sector size gets the size after it, and a page that
/// fits a larger size "; try --sector-size=L". The name is copied as data.
std::string bad_listing_message(std::string_view listing_name, const listing_error& error,
                                bool pages_written);
