// The check of a listing that is wholly in memory (a mapped listing file), before any of it is
// restored. Where it is large and there are processors to spare, it is cut just after form
// feeds that open lines into pieces read at once on threads of their own, each by a parser of
// its own; the pieces are then joined, each one's first page checked against the end of the
// page before it as one parser would have. Where a piece fails or two do not join, the
// listing is read once more from its start by one parser, which names the first fault and its
// line exactly as a single pass does: the pieces only ever speed up a listing that passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "restore/held_pages.h"
#include "restore/parser.h"

/// The listing and what reading it asks of the caller.
struct listing_text {
  std::string_view bytes;
  /// Called with each piece of `bytes` (its offset and size) just before it is read, from the
  /// thread that reads it; null: nothing to do.
  void (*ahead)(const void* context, std::size_t at, std::size_t size);
  const void* context;  ///< for `ahead`
  /// Polled between pieces of about a MiB; null where the check cannot be interrupted.
  bool (*interrupted)();
  /// Called with each piece once it has been read (the pass is done with it); null: nothing.
  void (*behind)(const void* context, std::size_t at, std::size_t size) = nullptr;
  /// Copies the `size` bytes at `at` into `room` and gives them; null: `bytes` are read where
  /// they are. `bytes` are then only searched for places to cut.
  std::string_view (*fetch)(const void* context, std::size_t at, std::size_t size,
                            char* room) = nullptr;
};

/// Bytes a pass reads at a time where the text is fetched: the copy stays in the processor's
/// cache for the parser.
inline constexpr std::size_t FETCH_STEP = std::size_t{256} << 10;

/// The `size` bytes at `at` of `text`, fetched into `room` (FETCH_STEP bytes) where it is
/// fetched; `size` is at most FETCH_STEP there.
inline std::string_view text_at(const listing_text& text, std::size_t at, std::size_t size,
                                char* room) {
  if (text.fetch == nullptr) return text.bytes.substr(at, size);
  return text.fetch(text.context, at, size, room);
}

/// How many bytes a pass takes at a time from `text`: `step` where it reads them in place.
inline std::size_t step_of(const listing_text& text, std::size_t step) {
  return text.fetch == nullptr ? step : FETCH_STEP;
}

/// What the check found.
struct listing_check {
  bool passed;
  bool interrupted;          ///< the check stopped at a signal; nothing else is known
  listing_error error;       ///< the first fault, where it neither passed nor was interrupted
  std::uint64_t unreadable;  ///< the line of the first unreadable sectors line; 0: none
  std::uint64_t skip;        ///< the header line of the first page after a gap; 0: none
  listing_tally tally;       ///< of the whole listing, where it passed
};

/// Below this many bytes of listing, a piece costs a thread about as much as it saves.
inline constexpr std::size_t LEAST_PIECE = std::size_t{16} << 20;

/// How far the check may split its work.
struct check_threads {
  unsigned most;                          ///< threads at most (1: this one alone)
  std::size_t least_piece = LEAST_PIECE;  ///< bytes of listing each piece has at least
};

/// Checks `text` against `bounds`, in pieces on threads of their own as `threads` allows. Where
/// `held` is given, the first pages of a listing that passes are held in it as far as they fit.
listing_check check_listing_text(const listing_text& text, const listing_bounds& bounds,
                                 const check_threads& threads, held_pages* held = nullptr);

/// Where the pages read so far end, as a single parser would hold it.
struct pages_end {
  bool sectors_left;
  std::uint64_t next_sector;
  std::uint64_t next_offset;
};

/// The end of the pages `parser` has read.
pages_end end_of_pages(const listing_parser& parser);

/// True where a piece's first page may follow the pages before it, at the place one parser
/// would have given it; `skips` says that sectors lie between.
bool joins(const pages_end& before, const piece_opening& opening, const listing_bounds& bounds,
           bool& skips);

/// True where the sector size of a piece's pages is the listing's, that of its first piece; a
/// piece without a page has none. `size` learns whether a page was longer than 512 bytes.
bool same_size(listing_size& size, const listing_size& piece);
