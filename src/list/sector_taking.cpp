#include "list/sector_taking.h"

#include <algorithm>
#include <array>

#include "list/field_blocks.h"
#include "system/interrupts.h"

namespace {

constexpr std::array<unsigned char, MAX_SECTOR_SIZE> ZERO_SECTOR{};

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

}  // namespace

/// The bytes taken since there were `before` were taken as `status`, where the run keeps a map.
/// Bytes count, not sectors: a pipe's pieces may be of any length.
void note(const loop_state& state, std::uint64_t before, map_status status) {
  if (state.run.keeper == nullptr) return;
  note_bytes(state.run.keeper->record, state.run.start + before, state.listed_bytes - before,
             status);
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
