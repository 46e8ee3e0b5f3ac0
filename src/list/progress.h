// The status line of a long listing: on a terminal's standard error, rewritten in place a few
// times a second, erased at the end so the terminal is left as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "system/file_identity.h"

struct progress_meter {
  bool enabled;
  std::uint64_t total_sectors;  ///< 0 when the total is not known
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point drawn;
  bool shown;
};

/// A meter for a listing of `total_sectors` (0: unknown) going to `output`; it stays silent
/// unless standard error is a terminal other than the one the listing goes to.
progress_meter make_progress_meter(const file_identity& output, std::uint64_t total_sectors);

/// Redraws the line when it is due: after the first second, then a few times a second.
void show_progress(progress_meter& meter, std::uint64_t sectors, std::uint64_t bytes);

/// Erases the line, if it was drawn.
void erase_progress(progress_meter& meter);

/// The line's text: "12345 of 67890 sectors (18%), 123.4 MiB/s, 0:42 left".
std::string progress_text(std::uint64_t sectors, std::uint64_t total, std::uint64_t bytes,
                          double seconds);
