// The pass that writes a mapped listing which has passed its check, read on several threads.
// The listing is cut just after form feeds into pieces of about WRITE_PIECE bytes; worker
// threads read them in the order of their place, a few pieces ahead of the writing at most, so
// the decoded pages held at once stay bounded whatever the listing's size. This thread joins
// each piece's first page to the pages before it as one parser would (as the check does) and
// puts the pages into OUTPUT in order, so OUTPUT sees the same writes and seeks as from one
// parser. Where a piece does not read or join so (the listing changed since its check), one
// parser reads the listing from its start and writes the pages after those already written.
#pragma once

#include <cstddef>

#include "restore/check.h"
#include "restore/held_pages.h"
#include "restore/parser.h"
#include "restore/writer.h"

/// Bytes of listing in one piece: some hundreds of pages, a few hundred KiB of bytes decoded.
inline constexpr std::size_t WRITE_PIECE = std::size_t{8} << 20;

/// How the pass ended; for bad_listing, `error` says where and why.
struct pieces_written {
  restore_result result;
  listing_error error;
};

/// Writes the pages of `text` into `out` with up to `threads` readers (1: one parser, here),
/// in pieces of about `piece` bytes; `text.ahead` and `text.behind` are called around each
/// piece, on the thread that reads it. Pages the check held (`held`, where it holds any) go out
/// first, and the listing is read on from just after them; `held` is left empty.
pieces_written write_listing_pieces(const listing_text& text, const listing_bounds& bounds,
                                    unsigned threads, restore_output& out,
                                    const restore_source& source, std::size_t piece = WRITE_PIECE,
                                    held_pages* held = nullptr);
