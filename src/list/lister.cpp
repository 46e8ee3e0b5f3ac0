#include "list/lister.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "list/field_blocks.h"
#include "list/squeeze.h"
#include "list/unreadable_run.h"
#include "system/interrupts.h"

namespace {

/// How long a wait for input lasts between looks at the interrupt flag and the status line.
constexpr int WAIT_SLICE_MS = 100;

constexpr std::array<unsigned char, MAX_SECTOR_SIZE> ZERO_SECTOR{};

struct loop_state {
  const listing_run& run;
  std::size_t sector_size;
  sector_filter& filter;
  listing_stream& listing;
  repeat_run repeats;
  unreadable_run unreadable;  ///< the run whose page is still to be written
  std::uint64_t& sector;
  std::uint64_t listed_bytes;
  listing_outcome outcome;
};

/// The bytes taken since there were `before` were taken as `status`, where the run keeps a map.
/// Bytes count, not sectors: a pipe's pieces may be of any length.
void note(const loop_state& state, std::uint64_t before, map_status status) {
  if (state.run.keeper == nullptr) return;
  note_bytes(state.run.keeper->record, state.run.start + before, state.listed_bytes - before,
             status);
}

/// A sector that does not repeat the one before it: its page, held for a repeat line.
void list_new_sector(loop_state& state, const unsigned char* bytes, std::size_t count) {
  const repeat_run& run = state.repeats;
  end_held_page(state.listing, run.previous_sector + 1, run.previous_sector + run.repeats);
  list_sector(state.listing, state.run.input_name, state.sector, bytes, count);
  hold_form_feed(state.listing);
  start_run(state.repeats, state.sector, bytes, count);
}

/// How many of the `sectors` after the last one taken come before the next that holds a field
/// block: such a sector is listed even where it repeats, so that its fields are shown.
std::uint64_t before_next_block(const loop_state& state, std::uint64_t sectors) {
  if (state.listing.fields == nullptr) return sectors;
  const std::uint64_t next = next_block_sector(*state.listing.fields, state.sector);
  return std::min(sectors, next - state.sector - 1);
}

/// One sector: its page, or one more in the run of the sector it repeats.
void take_sector(loop_state& state, const unsigned char* bytes, std::size_t count) {
  ++state.sector;
  state.listed_bytes += count;
  if (!state.run.squeeze) {
    list_sector(state.listing, state.run.input_name, state.sector, bytes, count);
    return;
  }
  const bool holds_block =
      state.listing.fields != nullptr &&
      next_block_sector(*state.listing.fields, state.sector - 1) == state.sector;
  if (!holds_block && extends_run(state.repeats, bytes, count)) return;
  list_new_sector(state, bytes, count);
}

/// Squeezing a block: the sectors that repeat the last one listed are taken in together.
bool squeeze_block(loop_state& state, const unsigned char* block, std::size_t count) {
  const std::size_t sector_size = state.sector_size;
  for (std::size_t offset = 0; offset < count;) {
    if (interrupted()) return false;
    // A sector that holds a field block ends the run before it.
    const std::uint64_t room =
        before_next_block(state, (count - offset + sector_size - 1) / sector_size);
    const std::size_t repeated =
        room == 0 ? 0
                  : extend_run_over(state.repeats, block + offset,
                                    std::min<std::uint64_t>(count - offset, room * sector_size),
                                    sector_size);
    const std::size_t size = std::min(sector_size, count - offset);
    if (repeated == 0) {
      ++state.sector;
      state.listed_bytes += size;
      list_new_sector(state, block + offset, size);
      offset += size;
      continue;
    }
    const std::size_t taken = std::min(repeated * sector_size, count - offset);
    state.sector += repeated;
    state.listed_bytes += taken;
    offset += taken;
  }
  return true;
}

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

/// Sectors of zeros that were not read: with a listed zero sector before them, they only
/// lengthen its run.
void take_zero_sectors(loop_state& state, std::uint64_t sectors) {
  while (sectors > 0) {
    if (!run_is_of_zeros(state.repeats, state.sector_size) || before_next_block(state, 1) == 0) {
      take_sector(state, ZERO_SECTOR.data(), state.sector_size);
      --sectors;
    }
    // The run lengthens up to the next sector that holds a field block, which gets its page.
    const std::uint64_t repeats = before_next_block(state, sectors);
    state.repeats.repeats += repeats;
    state.sector += repeats;
    state.listed_bytes += repeats * state.sector_size;
    sectors -= repeats;
  }
}

/// The page held back for its repeat line ends; the next sector starts afresh.
void end_repeats(loop_state& state) {
  if (!state.run.squeeze) return;
  const repeat_run& run = state.repeats;
  end_held_page(state.listing, run.previous_sector + 1, run.previous_sector + run.repeats);
  state.repeats = {};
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
