#include "list/listing_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "list/page_format.h"
#include "list/sector_lines.h"

namespace {

constexpr std::size_t BUFFER_SIZE = std::size_t{128} * 1024;

/// Room that adding one page of `count` bytes (and ending a held one) needs.
std::size_t page_room(std::string_view input_name, std::size_t count) {
  return page_capacity(input_name.size(), count) + REPEAT_LINE_CAPACITY + 1;
}

void make_room(listing_stream& listing, std::size_t room) {
  if (listing.buffer.size() - listing.used < room) flush_listing(listing);
}

/// Keeps count of the bytes of the unfinished page that `written` took to the device.
void note_written(listing_stream& listing, const char* written, std::size_t size) {
  const auto end = std::make_reverse_iterator(written);
  const auto form_feed =
      std::find(std::make_reverse_iterator(written + size), end, page_format::PAGE_END);
  if (form_feed == end) {
    listing.unfinished_written += size;
  } else {
    listing.unfinished_written =
        static_cast<std::size_t>(form_feed - std::make_reverse_iterator(written + size));
  }
}

/// After a failed write, takes a partly written page back off a file, so that it ends with a
/// whole page; false where it still ends inside one (a device keeps what it got).
bool cut_unfinished_page(const listing_stream& listing) {
  if (listing.unfinished_written == 0) return true;
#ifdef _WIN32
  return false;  // a text stream's count is not the file's there: every LF became CR LF
#else
  struct stat info {};
  if (fstat(listing.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const off_t end = lseek(listing.fd, 0, SEEK_CUR);
  const auto unfinished = static_cast<off_t>(listing.unfinished_written);
  return end >= unfinished && ftruncate(listing.fd, end - unfinished) == 0;
#endif
}

/// Writeback is started every this many bytes: often enough that the disk is kept busy while
/// pages are rendered, seldom enough that the calls cost nothing.
constexpr std::size_t WRITEBACK_STEP = std::size_t{8} << 20;

/// Asks the kernel to start writing out what has reached the page cache, without waiting for
/// it. Only a head start for the sync at the end, which reports any failure.
void start_writeback(listing_stream& listing, std::size_t written) {
  if (!listing.starts_writeback) return;
  listing.not_started += written;
  if (listing.not_started < WRITEBACK_STEP) return;
  listing.not_started = 0;
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(listing.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace

listing_stream make_listing_stream(int fd, std::string_view input_name, std::size_t sector_size,
                                   bool starts_writeback) {
  // Room for a whole page and one more of a few lines (two pages of 512 bytes take the same): a
  // page of a large sector goes out alone, while it is still in the cache.
  const std::size_t room = page_room(input_name, sector_size) + page_room(input_name, 1);
  return {fd,
          nullptr,
          make_header_cache(sector_size),
          raw_buffer<char>(std::max(BUFFER_SIZE, room)),
          0,
          false,
          0,
          0,
          starts_writeback,
          0,
          false};
}

bool flush_listing(listing_stream& listing) {
  std::size_t written = 0;
  while (written < listing.used && listing.write_error == 0) {
    const ssize_t done = write(listing.fd, listing.buffer.data() + written,
                               static_cast<unsigned>(listing.used - written));
    if (done > 0) {
      note_written(listing, listing.buffer.data() + written, static_cast<std::size_t>(done));
      written += static_cast<std::size_t>(done);
    } else if (done == 0 || errno != EINTR) {
      // Nothing more reaches the device, so nothing that follows can land after a gap.
      listing.write_error = done == 0 ? EIO : errno;
      cut_unfinished_page(listing);
    }
  }
  listing.used = 0;
  start_writeback(listing, written);
  return listing.write_error == 0;
}

namespace {

/// Room for `room` bytes after what the buffer holds; false where a write failed making it.
bool ensure_room(listing_stream& listing, std::size_t room) {
  make_room(listing, room);
  if (listing.write_error != 0) return false;
  // A page drawn in colour, or a line naming a long file, still fits.
  if (listing.buffer.size() - listing.used < room) listing.buffer.resize(listing.used + room);
  return true;
}

/// A page drawn by the styled renderer: coloured, or with other lines, or both.
void list_rich_page(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                    const unsigned char* bytes, std::size_t count, std::string_view line,
                    const page_extras& extras) {
  const std::size_t room = styled_header_capacity(input_name.size()) + rich_dump_capacity(count) +
                           styled_line_capacity(line.size()) + REPEAT_LINE_CAPACITY + 1;
  if (!ensure_room(listing, room)) return;
  const bool colour = listing.coloured;
  char* const page = listing.buffer.data() + listing.used;
  char* out = page + render_rich_header(page, input_name, sector, count, listing.header.sector_size,
                                        colour);
  out += render_rich_dump(out, bytes, count, extras, colour);
  if (!line.empty()) {
    if (colour) {
      out += render_styled_line(
          out, line, extras.unreadable_line ? page_line_style::unreadable : page_line_style::note);
    } else {
      std::memcpy(out, line.data(), line.size());
      out += line.size();
    }
  }
  *out++ = page_format::PAGE_END;
  listing.used = static_cast<std::size_t>(out - listing.buffer.data());
}

/// Writes `span`'s blocks at the end of the buffer, noting where they start; false where a
/// write failed making room.
bool put_blocks(listing_stream& listing, block_span span) {
  if (!ensure_room(listing, blocks_capacity(*listing.fields, span) + 1)) return false;
  listing.blocks_at = listing.used;
  listing.used +=
      render_blocks(listing.buffer.data() + listing.used, *listing.fields, span, listing.coloured);
  return true;
}

/// The page just added ends with the blocks of its sector, before its form feed.
void end_page_with_blocks(listing_stream& listing, std::uint64_t sector) {
  listing.last_blocks = {};
  if (listing.fields == nullptr || listing.write_error != 0 || listing.used == 0) return;
  const block_span span = blocks_of(*listing.fields, sector);
  if (span.first == span.end) return;
  --listing.used;  // over the page's form feed
  if (!put_blocks(listing, span)) return;
  listing.last_blocks = span;
  listing.buffer[listing.used++] = page_format::PAGE_END;
}

/// The page of a sector, without the blocks of its fields.
void put_sector_page(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                     const unsigned char* sector_buffer, std::size_t count) {
  if (listing.coloured) {
    list_rich_page(listing, input_name, sector, sector_buffer, count, {}, {});
    return;
  }
  make_room(listing, page_room(input_name, count));
  if (listing.render_dump == nullptr) listing.render_dump = best_dump_renderer();
  char* const page = listing.buffer.data() + listing.used;
  const std::size_t header = render_header_cached(page, listing.header, input_name, sector, count);
  listing.used += header + listing.render_dump(page + header, sector_buffer, count);
}

}  // namespace

void list_sector(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                 const unsigned char* sector_buffer, std::size_t count) {
  if (listing.write_error != 0) return;
  put_sector_page(listing, input_name, sector, sector_buffer, count);
  if (listing.fields != nullptr) end_page_with_blocks(listing, sector);
}

void list_sector_with_line(listing_stream& listing, std::string_view input_name,
                           std::uint64_t sector, const unsigned char* sector_buffer,
                           std::size_t count, std::string_view line, const page_extras& extras) {
  if (listing.write_error != 0) return;
  if (listing.coloured || extras.other != nullptr) {
    list_rich_page(listing, input_name, sector, sector_buffer, count, line, extras);
  } else {
    if (!ensure_room(listing, page_room(input_name, count) + line.size())) return;
    put_sector_page(listing, input_name, sector, sector_buffer, count);
    char* out = listing.buffer.data() + listing.used - 1;  // over the page's form feed
    std::memcpy(out, line.data(), line.size());
    out += line.size();
    *out++ = page_format::PAGE_END;
    listing.used = static_cast<std::size_t>(out - listing.buffer.data());
  }
  if (listing.fields != nullptr) end_page_with_blocks(listing, sector);
}

void list_unreadable(listing_stream& listing, std::string_view input_name, std::uint64_t first,
                     std::uint64_t last, std::size_t count, std::string_view cause) {
  listing.last_blocks = {};
  if (listing.write_error != 0) return;
  if (listing.coloured) {
    if (!ensure_room(listing, styled_header_capacity(input_name.size()) +
                                  styled_line_capacity(page_format::UNREADABLE_LINE_CAPACITY) +
                                  1)) {
      return;
    }
    char* const page = listing.buffer.data() + listing.used;
    char* out =
        page + render_rich_header(page, input_name, first, count, listing.header.sector_size, true);
    char line[page_format::UNREADABLE_LINE_CAPACITY];
    const std::size_t length = render_unreadable_line(line, first, last, cause);
    out += render_styled_line(out, {line, length}, page_line_style::unreadable);
    *out++ = page_format::PAGE_END;
    listing.used = static_cast<std::size_t>(out - listing.buffer.data());
    return;
  }
  make_room(listing, page_room(input_name, count));
  listing.used += render_unreadable_page(listing.buffer.data() + listing.used, input_name, first,
                                         last, count, listing.header.sector_size, cause);
}

void hold_form_feed(listing_stream& listing) {
  if (listing.used == 0) return;  // the page did not go into the buffer: a write had failed
  // The page's blocks follow its repeat line: they are written again when it ends.
  listing.held_blocks = listing.last_blocks;
  if (listing.last_blocks.first != listing.last_blocks.end) {
    listing.used = listing.blocks_at;
  } else {
    --listing.used;
  }
  listing.last_blocks = {};
  listing.form_feed_held = true;
}

void end_held_page(listing_stream& listing, std::uint64_t first, std::uint64_t last) {
  if (!listing.form_feed_held || listing.write_error != 0) return;
  listing.form_feed_held = false;
  make_room(listing, styled_line_capacity(REPEAT_LINE_CAPACITY) + 1);
  char* out = listing.buffer.data() + listing.used;
  if (last >= first && listing.coloured) {
    char line[REPEAT_LINE_CAPACITY];
    const std::size_t length = render_repeat_line(line, first, last, first - 1);
    out += render_styled_line(out, {line, length}, page_line_style::note);
  } else if (last >= first) {
    out += render_repeat_line(out, first, last, first - 1);
  }
  listing.used = static_cast<std::size_t>(out - listing.buffer.data());
  const block_span held = listing.held_blocks;
  listing.held_blocks = {};
  if (held.first != held.end && !put_blocks(listing, held)) return;
  listing.buffer[listing.used++] = page_format::PAGE_END;
}
