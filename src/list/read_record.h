// --keep-going --save-map: what a listing read, as a rescue's map. Every byte the run took is
// noted in order, read ('+') or not ('-', or with a mapfile the status it gave), and runs of one
// status make one block.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "disk/mapfile.h"

/// Notes `size` bytes at `offset` (at or after the end of the last ones noted) as `status`;
/// the bytes between are noted as not tried.
void note_bytes(rescue_map& record, std::uint64_t offset, std::uint64_t size, map_status status);

/// The map to save: the bytes noted, the range's part before them and, for a run that stopped
/// before `range_end` (from the input's start: the end of the range or the input), the part after
/// them as non-tried. `range_start` is the offset of the range's first byte.
rescue_map saved_map(const rescue_map& record, std::uint64_t range_start, std::uint64_t range_end,
                     bool finished);

/// Keeps of `record` only the bytes before `offset`: those whose pages are known to have
/// reached the device, after a write failed.
void keep_before(rescue_map& record, std::uint64_t offset);

/// A run's map while it goes on: what was read, and how it is saved at least every
/// MAP_SAVE_EVERY, so that a crash leaves a map that is at most that old.
inline constexpr std::chrono::seconds MAP_SAVE_EVERY{30};

struct map_keeper {
  rescue_map record;
  std::function<void(const rescue_map&)> save;  ///< saves the record, the rest not tried
  std::chrono::steady_clock::time_point due;    ///< when the next save is
  std::uint64_t written = 0;  ///< the noted bytes before this offset are known to be listed
};

/// Saves the record (the bytes noted before `written`) where it is `now` due, and sets the next
/// one MAP_SAVE_EVERY later.
void save_when_due(map_keeper& keeper, std::chrono::steady_clock::time_point now);
