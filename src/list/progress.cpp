/*
 * Keeps a one-line status on standard error, redrawn in place, with the rate and, where the total
 * is known, the time left. Whether it may draw is settled once, when the meter is made; after that
 * show_progress can be called often, as it limits its own redraws. erase_progress clears a line
 * that was drawn, and does nothing otherwise.
 */
#include "list/progress.h"

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include <cinttypes>
#include <cstdio>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto QUIET_START = std::chrono::seconds(1);
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
/// Back to the line's start and clear it.
constexpr char ERASE[] = "\r\033[K";

// The status line needs a terminal that the listing is not also going to, or the two would mix on
// the screen.
bool standard_error_is_free_terminal(const file_identity& output) {
#ifdef _WIN32
  (void)output;
  return false;  // the console has no such line here
#else
  struct stat error_info {};
  if (isatty(STDERR_FILENO) == 0 || fstat(STDERR_FILENO, &error_info) != 0) return false;
  if (output.kind != file_kind::terminal) return true;
  // /dev/tty is whichever terminal the program has: take it for standard error's.
  const bool controlling = output.device == makedev(5, 0);
  // For a terminal, st_rdev names the device itself, so equal numbers mean the same screen.
  return !controlling && output.device != error_info.st_rdev;
#endif
}

void write_all(const std::string& text) {
  std::size_t written = 0;
  // A write may take only part of the text, so the rest is sent from where it stopped.
  while (written < text.size()) {
    const ssize_t done = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (done <= 0) return;  // a status line that cannot be shown is not worth a failure
    written += static_cast<std::size_t>(done);
  }
}

}  // namespace

progress_meter make_progress_meter(const file_identity& output, std::uint64_t total_sectors) {
  const auto now = clock_type::now();
  return {standard_error_is_free_terminal(output), total_sectors, now, now, false};
}

void show_progress(progress_meter& meter, std::uint64_t sectors, std::uint64_t bytes) {
  if (!meter.enabled) return;
  const auto now = clock_type::now();
  // Both times start at the meter's creation, so a run shorter than a second draws nothing.
  if (now - meter.started < QUIET_START || now - meter.drawn < REDRAW_EVERY) return;
  meter.drawn = now;
  meter.shown = true;
  const double seconds = std::chrono::duration<double>(now - meter.started).count();
  write_all(ERASE + progress_text(sectors, meter.total_sectors, bytes, seconds));
}

void erase_progress(progress_meter& meter) {
  if (!meter.shown) return;
  meter.shown = false;
  write_all(ERASE);
}

std::string progress_text(std::uint64_t sectors, std::uint64_t total, std::uint64_t bytes,
                          double seconds) {
  char line[160];
  const double mib_per_second = seconds > 0 ? static_cast<double>(bytes) / 1048576.0 / seconds : 0;
  int length = 0;
  // A total of 0 means unknown: no percentage or time left is shown.
  if (total == 0) {
    length = std::snprintf(line, sizeof line, "tulvo: %" PRIu64 " sectors, %.1f MiB/s", sectors,
                           mib_per_second);
  } else {
    const double done = static_cast<double>(sectors) / static_cast<double>(total);
    length = std::snprintf(line, sizeof line,
                           "tulvo: %" PRIu64 " of %" PRIu64 " sectors (%d%%), %.1f MiB/s", sectors,
                           total, static_cast<int>(done * 100), mib_per_second);
    // Zero sectors would divide by zero below. With 50 of 200 sectors after 10 seconds, done is
    // 0.25 and 10 / 0.25 - 10 leaves 30: "0:30 left".
    if (sectors > 0 && sectors <= total) {
      // To the nearest second; never negative, as done is at most 1.
      const double remaining = seconds / done - seconds;
      auto left = static_cast<std::uint64_t>(remaining);
      // Rounded before the split into minutes, so 59.6 becomes 60 and shows as "1:00", not "0:60".
      if (remaining - static_cast<double>(left) >= 0.5) ++left;
      length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                              ", %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
    }
  }
  return {line, static_cast<std::size_t>(length)};
}
