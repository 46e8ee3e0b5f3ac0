// The fields of the structures a listing's sectors hold, as blocks of lines at the end of their
// pages, after the dump lines and the page's line (found, differs, repeat), before the form
// feed:
//
//   \n Fields of the MBR\r\n
//    = 1b8-1bb  disk identifier: 0x8f8378c0\r\n
//    = 1be-1cd  partition 1: status 0x80 (boot), CHS 0/32/33 to 2/50/14, type 0x83 ...\r\n
//
// A field is on the page where its first byte is, its range counted from that sector's first
// byte (its last beyond the sector where it runs past it); a failed check is " ! CHECK". Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/formats/structure_fields.h"

inline constexpr std::string_view FIELDS_TITLE = " Fields of the ";
inline constexpr std::string_view FIELD_MARK = " = ";
inline constexpr std::string_view CHECK_MARK = " ! ";

/// The lines of one structure that one page shows.
struct field_block {
  std::uint64_t sector;            ///< the listing's sector (from 1) its fields start in
  std::vector<std::string> lines;  ///< plain, each with its line end; the title first
  std::size_t length;              ///< of all its lines
};

struct page_fields {
  std::vector<field_block> blocks;  ///< by sector, then by first byte
  std::size_t next = 0;             ///< the first block of a sector not yet listed
};

/// Which blocks are a page's: blocks[first..end).
struct block_span {
  std::size_t first;
  std::size_t end;
};

/// The blocks of `found` (in the order of their first byte) on pages of `sector_size` bytes; at
/// most MAX_FIELD_LINES lines on one page.
page_fields make_page_fields(std::span<const structure_fields> found, std::size_t sector_size);

/// The blocks of `sector`, passing over those of earlier sectors, which were not listed.
block_span blocks_of(page_fields& fields, std::uint64_t sector);

/// Upper bound on the length of `span`'s lines, coloured or not.
std::size_t blocks_capacity(const page_fields& fields, block_span span);

/// Writes `span`'s lines, each in the page lines' style where `colour`; returns the length.
std::size_t render_blocks(char* out, const page_fields& fields, block_span span, bool colour);

/// The first sector after `sector` that holds a block; UINT64_MAX where none does.
std::uint64_t next_block_sector(const page_fields& fields, std::uint64_t sector);

/// The sectors that hold a block, in order, within `first`..`last`.
std::vector<std::uint64_t> block_sectors(const page_fields& fields, std::uint64_t first,
                                         std::uint64_t last);
