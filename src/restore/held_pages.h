// The pages the check decoded from the listing's start, kept up to a bound so that the writing
// pass puts them into OUTPUT without reading that part of the listing a second time. With them
// is the parser as it stood just after the last one, from which the writing pass reads on: what
// it hands back from there is what one parser reading the whole listing would. A listing whose
// pages all fit is then read once, and any other holds no more than the bound, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "restore/parser.h"
#include "system/raw_buffer.h"

/// Decoded bytes held at most unless told otherwise: a listing of a quarter of a GiB's bytes
/// is read a quarter less, and a listing of any size holds no more.
inline constexpr std::size_t MOST_HELD = std::size_t{64} << 20;

/// A page as the parser handed it back, its bytes kept apart with those of the others.
struct held_page {
  std::uint64_t first;
  std::uint64_t last;
  std::size_t count;
  std::uint64_t unreadable_line;
  std::uint64_t offset;
  std::uint64_t header_line;
  bool skips;
  bool whole;
  const unsigned char* bytes;  ///< its bytes, in the buffer of the held_pages that took it
};

struct held_pages {
  std::size_t most = 0;             ///< decoded bytes that may be held; 0: none are
  raw_buffer<unsigned char> bytes;  ///< the buffer the pages' bytes are in, where it is this one's
  unsigned char* room = nullptr;    ///< where the next page's bytes go; null: none are taken
  std::size_t room_left = 0;
  std::vector<held_page> pages;
  bool full = false;  ///< no more are taken: the parser below is settled
  /// Just after the last page held: where the listing is read on, and its parser there. None
  /// where nothing is held.
  std::size_t resume_at = 0;
  std::optional<listing_parser> parser;
};

/// Holds nothing, and takes the pages of a pass from the start of a listing of `listing_size`
/// bytes (which bounds their decoded bytes too), up to `most` bytes, in a buffer of its own.
void start_holding(held_pages& held, std::size_t listing_size);

/// Holds nothing, and takes the pages of a piece into the `size` bytes at `room`, another
/// held_pages' buffer, which outlives it.
void lend_room(held_pages& held, unsigned char* room, std::size_t size);

/// Takes the page `parser` has just handed back, `read_to` being the listing's byte after it.
/// Once another page of the size in force would not fit, the holding ends there.
void hold_page(held_pages& held, const listing_parser& parser, std::size_t read_to);

/// The pass ended at `read_to` (the listing's end or a piece's) with every page held: the
/// listing is read on from there.
void end_holding(held_pages& held, const listing_parser& parser, std::size_t read_to);

/// Nothing is held any more (the pass failed, or the pages went out): the memory goes back.
void drop_held(held_pages& held);

/// True where `held` took every page of a pass that ended at `end`.
bool holds_all(const held_pages& held, std::size_t end);

/// Appends the pages `piece` holds (those of a piece read after the pages `held` holds, their
/// bytes in `held`'s buffer) to `held`: their lines moved on by `lines_before`, and the first
/// one's gap set to `skips` where it is given. `held` then reads on where `piece` does.
void append_held(held_pages& held, held_pages& piece, std::uint64_t lines_before,
                 std::optional<bool> skips);

/// `held` takes over the pages `piece` holds, and its buffer where it has one.
void take_over(held_pages& held, held_pages& piece);

/// Page `index` of those held, its bytes copied into `page` (which has room for them).
void take_held(const held_pages& held, std::size_t index, restored_page& page);
