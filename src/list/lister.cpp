#include "list/lister.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "list/sector_taking.h"
#include "list/unreadable_run.h"
#include "system/interrupts.h"

namespace {

/// How long a wait for input lasts between looks at the interrupt flag and the status line.
constexpr int WAIT_SLICE_MS = 100;

/// The sectors the filter's last step let through, each with its line.
void list_passed(loop_state& state) {
  for (const passed_sector& passed : state.filter.passed) {
    const page_extras extras{passed.marks.empty() ? nullptr : passed.marks.data(), passed.other,
                             passed.other_count, passed.says_unreadable};
    list_sector_with_line(state.listing, state.run.input_name, passed.sector, passed.bytes,
                          passed.count, passed.line, extras);
  }
}

/// `count` bytes from the sector after the last one (null: zeros not read), through the
/// filter; false where the listing is to end (an interrupt, a failed write or compare).
bool filter_sectors(loop_state& state, const unsigned char* bytes, std::uint64_t count) {
  while (count > 0) {
    if (interrupted() || listing_failed(state.listing)) return false;
    const std::uint64_t taken = filter_piece(state.filter, state.sector + 1, bytes, count);
    list_passed(state);
    state.sector += (taken + state.sector_size - 1) / state.sector_size;
    state.listed_bytes += taken;
    if (bytes != nullptr) bytes += taken;
    count -= taken;
    if (filter_failed(state.filter)) return false;
  }
  return true;
}

/// A run of sectors that could not be read gets its page once it has ended.
void end_unreadable(loop_state& state) {
  const unreadable_run& run = state.unreadable;
  if (run.count == 0) return;
  list_unreadable(state.listing, state.run.input_name, run.first, run.last, run.count,
                  run.error < 0 ? unrescued_text(run.error) : std::strerror(run.error));
  state.unreadable = {};
}

/// A sector that could not be read (`error`: its errno, or below 0 its rescue's status): it
/// starts a run of its own, or lengthens the one before. It is never part of a run of repeats.
void take_unreadable(loop_state& state, std::size_t count, int error) {
  filter_gap(state.filter, state.sector + 1, count);
  list_passed(state);
  ++state.sector;
  state.listed_bytes += count;
  note(state, state.listed_bytes - count, saved_status(error));
  if (error < 0) {
    ++state.outcome.unrescued_sectors;
  } else if (state.outcome.unreadable_sectors++ == 0) {
    state.outcome.unreadable_errno = error;
  }
  if (extends_unreadable_run(state.unreadable, state.sector, count, state.sector_size, error)) {
    return;
  }
  end_unreadable(state);
  end_repeats(state);
  start_unreadable_run(state.unreadable, state.sector, count, error);
}

/// The pages still held end however the listing ends.
listing_outcome finish(loop_state& state, listed result) {
  end_unreadable(state);
  end_repeats(state);
  state.outcome.result = result;
  return state.outcome;
}

/// Writes out the listing before a read that would wait, then waits until input comes.
bool wait_streaming(const input_file& input, loop_state& state, progress_meter& progress) {
  if (wait_for_input(input, 0)) return true;
  if (!flush_listing(state.listing)) return false;
  while (!interrupted() && !wait_for_input(input, WAIT_SLICE_MS)) {
    show_progress(progress, state.sector, state.listed_bytes);
  }
  return true;
}

bool take_block(loop_state& state, const unsigned char* block, std::size_t count) {
  if (state.filter.kind != filter_kind::all) return filter_sectors(state, block, count);
  if (state.run.squeeze) return squeeze_block(state, block, count);
  const std::size_t sector_size = state.sector_size;
  for (std::size_t offset = 0; offset < count; offset += sector_size) {
    if (interrupted()) return false;
    take_sector(state, block + offset, std::min(sector_size, count - offset));
  }
  return true;
}

/// `count` bytes read (null: whole sectors of zeros not read), rescued where they are.
bool take_rescued(loop_state& state, const unsigned char* bytes, std::uint64_t count) {
  end_unreadable(state);
  const std::uint64_t before = state.listed_bytes;
  bool went_on = true;
  if (bytes != nullptr) {
    went_on = take_block(state, bytes, static_cast<std::size_t>(count));
  } else if (state.filter.kind == filter_kind::all) {
    take_zero_sectors(state, count / state.sector_size);
  } else {
    went_on = filter_sectors(state, nullptr, count);
  }
  // Only what was taken before an interrupt or a failed write counts as read.
  note(state, before, map_status::finished);
  return went_on;
}

/// With a mapfile: the piece's sectors that its rescue left unread become unreadable sectors,
/// the rest is taken as it was read.
bool take_masked(loop_state& state, const unsigned char* bytes, std::uint64_t count) {
  const std::size_t sector_size = state.sector_size;
  while (count > 0) {
    if (interrupted() || listing_failed(state.listing)) return false;
    const std::uint64_t offset = state.run.start + state.listed_bytes;
    const rescue_span span = rescue_span_at(*state.run.rescue, offset, offset + count, sector_size);
    const std::uint64_t taken = std::min(count, span.sectors * sector_size);
    if (span.cause == 0 && !take_rescued(state, bytes, taken)) return false;
    for (std::uint64_t done = 0; span.cause != 0 && done < taken; done += sector_size) {
      take_unreadable(state,
                      static_cast<std::size_t>(std::min<std::uint64_t>(sector_size, taken - done)),
                      span.cause);
    }
    if (bytes != nullptr) bytes += taken;
    count -= taken;
  }
  return true;
}

/// The map saved while the run goes on, where it is due: the listing is written out first, so
/// that the map never claims a sector whose page has not reached the device.
void save_map_when_due(loop_state& state) {
  map_keeper& keeper = *state.run.keeper;
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (now < keeper.due || !flush_listing(state.listing)) return;
  // The sectors of a run of repeats have no line in the listing until the run ends.
  const repeat_run& held = state.repeats;
  keeper.written = state.run.start + state.listed_bytes - held.repeats * held.previous_count;
  save_when_due(keeper, now);
}

/// Why the filter or the loop stopped before the input's end.
listed ended_early(const loop_state& state) {
  if (filter_failed(state.filter)) return listed::other_read_error;
  if (interrupted()) return listed::interrupted;
  return listed::write_error;
}

listed list_sectors(loop_state& state, sector_reader& reader, progress_meter& progress) {
  const input_file& input = *reader.input;
  const bool streams = input_streams(input);
  for (;;) {
    if (interrupted()) return listed::interrupted;
    if (streams && !wait_streaming(input, state, progress)) return listed::write_error;
    if (interrupted()) return listed::interrupted;
    const read_result got = read_sectors(reader);
    switch (got.status) {
      case read_status::interrupted:
        continue;
      case read_status::failed:
        filter_end(state.filter, reader, false);
        list_passed(state);
        return listed::read_error;
      case read_status::end:
        filter_end(state.filter, reader, true);
        list_passed(state);
        return state.sector < state.run.first && state.run.first > 1 ? listed::past_end
                                                                     : listed::complete;
      case read_status::unreadable:
        take_unreadable(state, got.count, got.error);
        break;
      case read_status::zero_sectors:
        if (state.run.rescue != nullptr) {
          if (!take_masked(state, nullptr, got.zero_sectors * state.sector_size)) {
            return ended_early(state);
          }
          break;
        }
        if (!take_rescued(state, nullptr, got.zero_sectors * state.sector_size)) {
          return ended_early(state);
        }
        break;
      case read_status::data:
        if (state.run.rescue != nullptr) {
          if (!take_masked(state, block_bytes(reader), got.count)) return ended_early(state);
          break;
        }
        if (!take_rescued(state, block_bytes(reader), got.count)) return ended_early(state);
        break;
    }
    if (listing_failed(state.listing)) return listed::write_error;
    show_progress(progress, state.sector, state.listed_bytes);
    if (state.run.keeper != nullptr) save_map_when_due(state);
  }
}

}  // namespace

listing_outcome list_input(const listing_run& run, sector_reader& reader, sector_filter& filter,
                           listing_stream& listing, progress_meter& progress,
                           std::uint64_t& sector) {
  sector = run.first - 1;
  loop_state state{run, reader.sector_size,         filter, listing, {}, {}, sector,
                   0,   {listed::complete, 0, 0, 0}};
  listed outcome = listed::complete;
  switch (skip_to_first(reader, interrupted)) {
    case read_status::failed:
      outcome = listed::read_error;
      break;
    case read_status::interrupted:
      outcome = listed::interrupted;
      break;
    case read_status::end:
      outcome = run.first > 1 ? listed::past_end : listed::complete;
      break;
    default:
      outcome = list_sectors(state, reader, progress);
  }
  erase_progress(progress);
  return finish(state, outcome);
}
