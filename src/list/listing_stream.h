// The listing stream: pages are rendered straight into a large buffer that goes to the device
// in few writes. The first failed write ends the stream: what was written stays, nothing after
// it is. With squeezing, a page's form feed is held back until the next sector shows whether a
// repeat line belongs above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/field_blocks.h"
#include "list/sector_listing.h"
#include "list/styled_page.h"
#include "system/raw_buffer.h"

struct listing_stream {
  int fd;
  dump_renderer render_dump;  ///< chosen when the first page is rendered (none before)
  header_cache header;        ///< what the next page's header shares with the one before,
                              ///< and the listing's sector size
  raw_buffer<char> buffer;
  std::size_t used;
  bool form_feed_held;             ///< the last page still lacks its form feed
  int write_error;                 ///< errno of the first failed write; 0 while none has failed
  std::size_t unfinished_written;  ///< bytes after the last form feed that reached the device
  bool starts_writeback;           ///< the device is storage that is synced at the end
  std::size_t not_started;         ///< bytes written since writeback was last started
  bool coloured;                   ///< pages are drawn in colour (styled_page.h)
  /// --fields: the blocks of the structures, which end the pages of their sectors; null: none.
  page_fields* fields = nullptr;
  std::size_t blocks_at = 0;  ///< where the last page's blocks start in the buffer, if any
  block_span last_blocks{};   ///< the last page's blocks (none: first == end)
  block_span held_blocks{};   ///< the held page's, which follow its repeat line
};

/// A stream on `fd` (which it does not close) whose buffer holds a page of `sector_size` bytes
/// naming `input_name`. With `starts_writeback` (storage that is synced at the end), the kernel
/// is asked to start writing what the stream wrote as it goes, so that the final sync has little
/// left to wait for.
listing_stream make_listing_stream(int fd, std::string_view input_name, std::size_t sector_size,
                                   bool starts_writeback = false);

/// Writes out what the buffer holds; false once any write has failed. A file that a failed
/// write leaves ending inside a page is cut back to its last whole page.
bool flush_listing(listing_stream& listing);

/// True when a write has failed.
inline bool listing_failed(const listing_stream& listing) {
  return listing.write_error != 0;
}

/// Adds one page to the listing stream.
void list_sector(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                 const unsigned char* sector_buffer, std::size_t count);

/// Adds one page with `line` before its form feed, and what `extras` adds to it.
void list_sector_with_line(listing_stream& listing, std::string_view input_name,
                           std::uint64_t sector, const unsigned char* sector_buffer,
                           std::size_t count, std::string_view line,
                           const page_extras& extras = {});

/// Adds the page of sectors `first` to `last`, which could not be read for `cause`; `count` is
/// what the input holds at `first`.
void list_unreadable(listing_stream& listing, std::string_view input_name, std::uint64_t first,
                     std::uint64_t last, std::size_t count, std::string_view cause);

/// Takes the form feed off the page just added, for end_held_page to put back.
void hold_form_feed(listing_stream& listing);

/// Finishes a held page: the line for sectors `first` to `last` that repeat sector `first` − 1
/// (none when `last` < `first`), then the form feed.
void end_held_page(listing_stream& listing, std::uint64_t first, std::uint64_t last);
