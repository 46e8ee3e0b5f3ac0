// Restores the bytes a listing shows into OUTPUT. A listing that is a regular file is checked to
// its end before OUTPUT is opened, so a bad one changes nothing; any other listing (a pipe) is
// checked page by page and OUTPUT is opened once its first page has passed. Sectors that could
// not be read when the listing was made are passed over: OUTPUT keeps what it held there, and
// past its end they are a hole. Nothing here prints: the caller reports the outcome, with
// bad_listing_message for a bad listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listing_parser.h"

/// Where restored bytes go. Positioned: the first page's bytes land at (first sector − 1) × the
/// sector size, reached with one seek; otherwise they go out in order at the file's current
/// offset.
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
};

/// The outcome of one restore.
struct restore_outcome {
  restore_result result;
  listing_error error;  ///< where and why, for bad_listing
  bool pages_written;   ///< the pages before the fault were written to OUTPUT
  int cause;            ///< for read_error and write_error: the errno of the call that failed
};

/// A target for the open file `fd`: positioned where it seeks and is not standard output's file.
restore_target make_restore_target(int fd, bool shares_standard_output);

/// Restores the listing read from `listing_fd` (from its current offset), whose sectors are
/// `sector_size` bytes, into the file that `open_output` opens. A regular-file listing is read
/// twice: once to check it, then to write.
restore_outcome restore_listing(int listing_fd, bool listing_is_regular_file,
                                const restore_opener& open_output, std::size_t sector_size);

/// "Bad listing NAME at line N: REASON", and "; the pages before it were written" where they
/// were; no line end. A page longer than `sector_size` gets that size after its reason. The
/// name is copied as data.
std::string bad_listing_message(std::string_view listing_name, const listing_error& error,
                                bool pages_written, std::size_t sector_size);
