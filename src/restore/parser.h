// Reads a listing back into the sectors it shows. The listing is split into lines at LF, CRs at
// a line's end are dropped (so CR LF, CR CR LF and bare LF line ends all read the same), and a
// form feed at the start of a line ends a page. Every part of a page is checked against the
// format the renderer writes except the character column: the hex cells alone give the bytes.
//
// Around the pages, the program's own banner and prompts may stand before the first one, and
// blank lines and its closing messages after the last (margins.h); anything else after
// the last form feed is the listing cut short. The listing's
// bounds say whether pages may skip sectors and where the bytes must end.
//
// The parser is pure and incremental: it takes the listing in chunks that may end anywhere,
// holds at most one page and one unfinished line, and hands back each page once its form feed
// has been read, so a listing from a pipe can be restored page by page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "list/listing_limits.h"

/// What is wrong with a listing; each kind has one fixed phrase in LISTING_FAULT_PHRASES.
enum class listing_fault : std::uint8_t {
  none,
  not_a_listing,
  line_too_long,
  empty_line_expected,
  bad_page_header,
  numbers_disagree,
  length_out_of_range,
  sector_out_of_range,
  not_consecutive,
  bad_dump_line,
  dump_line_missing,
  wrong_offset,
  bad_hex_digit,
  blank_cell,
  length_mismatch,
  bad_repeat_line,
  form_feed_expected,
  cut_short,
  bad_unreadable_line,
  unreadable_needs_seeking,
  bad_found_line,
  bad_differs_line,
  length_over_sector_size,  ///< longer than the sector size in force, which the message adds
  listed_with_other_size,   ///< not the size given: the message adds the listing's
  sector_size_changes,      ///< a header names another size than the first one
  bad_other_line,           ///< a line of OTHER's bytes not as written, or where none may stand
  nothing_to_undo,          ///< --undo, and no line of OTHER's bytes in the whole listing
  other_was_unreadable,     ///< --undo, and a page of a sector OTHER could not be read in
  bad_field_line,           ///< a line of a field block not as written, or where none may stand
};

/// The phrase for each fault, in the order of listing_fault; messages and the man page use these.
inline constexpr std::array<std::string_view, 29> LISTING_FAULT_PHRASES = {
    "no fault",
    "not a listing",
    "line too long",
    "empty line expected",
    "bad page header",
    "decimal and hex differ",
    "length out of range",
    "sector number out of range",
    "sector numbers not consecutive",
    "bad dump line",
    "dump line missing",
    "wrong line offset",
    "bad hex digit",
    "blank cell before a byte",
    "length does not match the bytes",
    "bad repeat line",
    "form feed expected",
    "cut short",
    "bad unreadable sectors line",
    "unreadable sectors need an OUTPUT that seeks",
    "bad found line",
    "bad differs line",
    "length out of range for --sector-size=",
    "listed with --sector-size=",
    "sector size changes",
    "bad other line",
    "nothing to undo",
    "can't undo a sector that could not be read when listed",
    "bad field line",
};

/// The fixed phrase that names `fault`.
constexpr std::string_view fault_phrase(listing_fault fault) {
  return LISTING_FAULT_PHRASES[static_cast<std::size_t>(fault)];
}

/// Longest line taken, CRs included: room for a header naming a file of 64 KiB.
inline constexpr std::size_t MAX_LINE_LENGTH = std::size_t{64} * 1024 + 128;

/// The largest size a file can have: 2^63 - 1 bytes.
inline constexpr std::uint64_t MAX_FILE_END = (std::uint64_t{1} << 63) - 1;

/// What OUTPUT allows, known before the listing is read: the sector size asked for, whether a
/// page may skip sectors (OUTPUT seeks to each page's place), and the offset no restored byte
/// may reach past (the largest file, or a block device's size). A listing's headers name its
/// sector size where it is not 512; where the size is given, they must agree with it.
struct listing_bounds {
  std::uint64_t sector_size = SECTOR_SIZE;  ///< for headers that name none
  bool gaps_allowed = false;
  std::uint64_t end = MAX_FILE_END;
  bool size_given = false;  ///< by --sector-size, or a disk's own: the headers must agree
  /// --undo: each page puts back OTHER's bytes from its other lines; a page without any is
  /// passed over, and a listing without any is refused.
  bool undo = false;
};

/// Where a listing went wrong: the 1-based line (LFs before the fault, plus one) and what.
struct listing_error {
  std::uint64_t line;
  listing_fault fault;
  std::uint64_t size = 0;  ///< the sector size the message adds to its phrase
  std::uint64_t hint = 0;  ///< a larger size a page's length fits; 0: none
};

/// One page read back: sectors first..last each hold bytes[0..count). last is above first
/// where a repeat line follows the page and stands for the sectors after it. A page whose
/// sectors could not be read holds no bytes: its line says first..last, and count is the
/// header's length (the sector size for a run of several).
struct restored_page {
  std::uint64_t first;
  std::uint64_t last;
  std::size_t count;
  std::uint64_t unreadable_line;     ///< the line saying the sectors could not be read; 0: bytes
  std::uint64_t offset;              ///< where its bytes go in an OUTPUT that seeks
  std::uint64_t header_line;         ///< the line of its header
  bool skips;                        ///< sectors lie between the page before it and this one
  bool whole;                        ///< count is the listing's sector size
  std::vector<unsigned char> bytes;  ///< room for a sector of the size in force
};

/// What the pages read so far hold for OUTPUT: the sectors whose bytes they give (a repeat
/// line's too) and those bytes, the sectors that could not be read when listed (OUTPUT keeps
/// what it held there), and the dump lines whose character column does not show the bytes of
/// their cells (counted only where the parser is asked to look).
struct listing_tally {
  std::uint64_t sectors;
  std::uint64_t bytes;
  std::uint64_t unreadable;
  std::uint64_t differing_lines;
};

/// The line the parser expects next.
enum class listing_part : std::uint8_t {
  page_start,   ///< the empty line that opens a page (after a form feed: the rest of its line)
  page_gap,     ///< the empty line above the header
  header,       ///< " File: NAME  Sector: ...  Length: ..."
  header_gap,   ///< the empty line below the header
  pair_gap,     ///< the empty line above a pair of dump lines
  dump_line,    ///< a dump line (the first may say the page's sectors could not be read)
  page_done,    ///< every byte read: a form feed, or the empty line above a repeat line
  repeat_line,  ///< " Sector(s) ... the same as sector P", or why the page was listed:
                ///< " Found at ...", " Differs from ...", " Sector S (Sh) of OTHER could not ..."
  repeat_done,  ///< the form feed after a repeat line or an unreadable sectors line, or the
                ///< empty line above a block of fields
  field_title,  ///< " Fields of the STRUCTURE", after the empty line above it
  field_lines,  ///< a block's " = FIRST-LAST  NAME: VALUE" or " ! CHECK", an empty line above
                ///< the next block, or the form feed
};

/// The sector size of the listing being read: its first header decides it, the others must
/// agree. A header that names no size is one of 512-byte sectors, or of an older listing: its
/// size is the bounds', and where that is above 512 only a page longer than 512 bytes shows
/// it was listed so.
struct listing_size {
  bool decided;                     ///< a header has been read
  bool stated;                      ///< the headers name it
  std::uint64_t bytes;              ///< the size in force
  std::uint64_t first_header_line;  ///< the line of the first header
  bool long_page;                   ///< a page longer than SECTOR_SIZE has been read
  bool judged_elsewhere;            ///< a piece's parser: the pieces' join judges a short listing
};

/// The first page of a piece of a listing read on its own (make_piece_parser): its header's
/// sector, where its bytes go as if a gap were before it, and the header's line in the piece.
struct piece_opening {
  bool seen;
  std::uint64_t sector;
  std::uint64_t offset;
  std::uint64_t header_line;
};

/// The whole state of one listing being read.
struct listing_parser {
  listing_bounds bounds;
  listing_part expected;
  std::uint64_t line;           ///< 1-based number of the line being read
  bool header_seen;             ///< a line opening with " File: " has been read where a header goes
  bool any_page;                ///< a page has ended, so the next sector number is fixed
  bool sectors_left;            ///< the last page did not end at the highest sector number
  std::uint64_t next_sector;    ///< the lowest number the next page may have, once any_page
  std::uint64_t next_offset;    ///< where the bytes after the last page go
  bool banner_blank_due;        ///< the banner's second line was read: its empty line may follow
  bool in_closing;              ///< past the last page: only blanks and closing messages follow
  bool earlier_page_elsewhere;  ///< a piece's parser before its first header (make_piece_parser)
  piece_opening opening;        ///< that header, once read
  listing_size size;            ///< the listing's sector size
  std::size_t dump_bytes;       ///< bytes of the current page read so far
  bool looks_at_shown;          ///< character columns are compared with their cells
  listing_tally tally;          ///< of the pages ended so far
  restored_page page;
  std::vector<char> partial;   ///< the unfinished line at the end of the last chunk
  std::vector<char> stripped;  ///< the line being read without its colour escapes
  listing_error error;         ///< fault none until the listing fails; then it stays
  /// The fault of a line after a form feed that is no part of a page, until the next form feed
  /// (then it is the error) or the listing's end (then the listing is cut short there).
  listing_error held_fault;
  std::uint64_t lines_held;  ///< lines read since it was held
  std::uint64_t other_line;  ///< the line of the last other line read; 0: none
  std::size_t field_lines;   ///< lines of field blocks the page being read has so far
  bool page_has_other;       ///< the page being read has an other line
  bool any_other;            ///< an other line has been read
  bool page_dropped;   ///< --undo passed over the page before: the next one skips to its place
  bool at_line_start;  ///< the last byte read ended a line
};

/// True where the listing's headers name no size, a size above 512 is given, and no page so far
/// was longer than 512 bytes: nothing shows that it was listed with that size.
bool size_unsettled(const listing_size& size);

/// Refuses the listing at its first header for what size_unsettled says.
void refuse_unsettled_size(listing_parser& parser);

/// How far one call got: bytes of the chunk consumed, and whether parser.page is ready.
struct parse_step {
  std::size_t consumed;
  bool page_ready;
};

/// A parser at the start of a listing, for an OUTPUT with these bounds; it compares the character
/// columns with their cells unless told not to (a pass after a check that did).
listing_parser make_listing_parser(const listing_bounds& bounds = {}, bool looks_at_shown = true);

/// A parser for a piece of a listing that starts just after a form feed ending a page, the page
/// before it read by another parser. Its first header is taken as after a gap and noted in
/// `opening` (its `skips` is false), so the caller can check it against that page's end.
listing_parser make_piece_parser(const listing_bounds& bounds);

/// Adds `more` to `tally`.
void add_tally(listing_tally& tally, const listing_tally& more);

/// Reads `chunk` up to the form feed ending the next page (page_ready; parser.page holds it until
/// the next call), a fault (parser.error), or the chunk's end. Call again with the rest.
parse_step parse_listing(listing_parser& parser, std::string_view chunk);

/// Ends the listing: true where it ended between pages (or was empty); otherwise sets the fault.
bool finish_listing(listing_parser& parser);
