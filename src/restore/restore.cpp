#include "restore/restore.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "restore/check.h"
#include "restore/listing_map.h"
#include "restore/write_pieces.h"
#include "restore/writer.h"
#include "system/cpu_features.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::size_t READ_BLOCK =
    std::size_t{64} * 1024;  // fits in L2, so the copy out of the page cache stays cheap
// Two of these: one filled while the writing thread writes the other.
constexpr std::size_t WRITE_BLOCK = std::size_t{1024} * 1024;
// More threads than this add nothing to the check: memory's bandwidth is spent by then.
constexpr unsigned MOST_CHECK_THREADS = 16;

#ifdef _WIN32
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;  // _read takes an unsigned

long long read_some(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}
long long seek_listing(int fd, long long offset, int whence) {
  return _lseeki64(fd, offset, whence);
}
#else
long long read_some(int fd, char* buffer, std::size_t size) {
  return read(fd, buffer, size);
}
long long seek_listing(int fd, long long offset, int whence) {
  return lseek(fd, static_cast<off_t>(offset), whence);
}
#endif

/// How long a wait for the listing lasts between looks at the interrupt flag.
constexpr int WAIT_SLICE_MS = 100;

// A read cut short by a signal is tried again unless the signal asks the restore to stop.
long long read_block(const restore_source& source, char* buffer, std::size_t size) {
  for (;;) {
    const long long got = read_some(source.fd, buffer, size);
    if (got >= 0 || errno != EINTR || stop_asked(source)) return got;
  }
}

// What one pass over the listing notes for the next: the first line saying sectors could not
// be read, and the header of the first page after a gap (0: none).
struct listing_notes {
  std::uint64_t unreadable;
  std::uint64_t skip;
  int cause;            // the errno of a read_error
  listing_tally tally;  // of a check pass
};

// Before a read of a listing that may wait, the pages that passed are written out; then the
// wait is sliced so that a signal is seen.
restore_result wait_for_listing(const restore_source& source, restore_output* out) {
  if (!source.streams || source.ready == nullptr || source.ready(source.fd, 0)) {
    return restore_result::restored;
  }
  if (out != nullptr && out->opened && !flush_restore_output(*out))
    return restore_result::write_error;
  while (!stop_asked(source) && !source.ready(source.fd, WAIT_SLICE_MS)) {
  }
  return restore_result::restored;
}

// Where the listing's bytes come from: read into `block`, or mapped (`map`), when the passes
// read it through check_listing_text and write_listing_pieces instead.
struct listing_reader {
  std::vector<char> block;
  const listing_map* map;
  held_pages held;  // the first pages of a mapped listing, as its check decoded them
};

// The next piece of the listing; empty at its end. false on a read error or an interrupt.
bool next_chunk(const restore_source& source, listing_reader& reader, std::string_view& chunk,
                restore_result& failure, int& cause) {
  const long long got = read_block(source, reader.block.data(), reader.block.size());
  if (got < 0) {
    failure = errno == EINTR ? restore_result::interrupted : restore_result::read_error;
    cause = errno;
    return false;
  }
  chunk = {reader.block.data(), static_cast<std::size_t>(got)};
  return true;
}

// Reads the listing to its end through `parser`, handing each page to `out` where there is one.
restore_result read_pages(const restore_source& source, listing_parser& parser,
                          listing_reader& reader, restore_output* out, listing_notes& notes) {
  for (;;) {
    if (stop_asked(source)) return restore_result::interrupted;
    if (wait_for_listing(source, out) == restore_result::write_error) {
      return restore_result::write_error;
    }
    if (stop_asked(source)) return restore_result::interrupted;
    std::string_view chunk;
    restore_result failure = restore_result::restored;
    if (!next_chunk(source, reader, chunk, failure, notes.cause)) return failure;
    if (chunk.empty()) break;
    while (!chunk.empty()) {
      const parse_step step = parse_listing(parser, chunk);
      chunk.remove_prefix(step.consumed);
      if (parser.error.fault != listing_fault::none) return restore_result::bad_listing;
      if (!step.page_ready) continue;
      if (notes.unreadable == 0) notes.unreadable = parser.page.unreadable_line;
      if (notes.skip == 0 && parser.page.skips) notes.skip = parser.page.header_line;
      // A listing that was not checked to its end must show its size before a page is written.
      if (out != nullptr && !source.regular_file && size_unsettled(parser.size)) {
        refuse_unsettled_size(parser);
        return restore_result::bad_listing;
      }
      if (out != nullptr && !put_restored_page(*out, parser.page, source)) return out->trouble;
      if (stop_asked(source)) return restore_result::interrupted;
    }
  }
  return finish_listing(parser) ? restore_result::restored : restore_result::bad_listing;
}

// One pass over a listing that is read, from where its descriptor stands.
restore_result read_listing(const restore_source& source, listing_parser& parser,
                            listing_reader& reader, restore_output* out, listing_notes& notes) {
  return read_pages(source, parser, reader, out, notes);
}

std::string_view read_mapped_piece(const void* map, std::size_t at, std::size_t size, char* room) {
  return map_read(*static_cast<const listing_map*>(map), at, size, room);
}

// The mapped listing as the check and the writing pass read it: its bytes are read from the
// file into a buffer of each thread's, and the map is only searched for where to cut it.
listing_text mapped_text(const restore_source& source, const listing_map& map) {
  return {{map.data, map.size}, nullptr, &map, source.interrupted, nullptr, read_mapped_piece};
}

// Threads for a pass over a mapped listing: as many as are worth it where the listing is in
// memory (elsewhere its disk is the limit, and reading it in several places would add seeks).
unsigned mapped_threads(const listing_map& map) {
  return map_in_memory(map) ? std::min(usable_processors(), MOST_CHECK_THREADS) : 1;
}

// The writing pass over a mapped listing that passed its check.
restore_result write_mapped_listing(const restore_source& source, const listing_bounds& bounds,
                                    const listing_map& map, held_pages& held, restore_output& out,
                                    listing_error& error, int& cause) {
  const pieces_written written =
      write_listing_pieces(mapped_text(source, map), bounds, bounds.undo ? 1 : mapped_threads(map),
                           out, source, WRITE_PIECE, &held);
  error = written.error;
  if (written.result == restore_result::write_error ||
      written.result == restore_result::interrupted || !map_lost_bytes(map)) {
    return written.result;
  }
  cause = EIO;
  return restore_result::read_error;
}

// The check pass over a mapped listing, on as many threads as it is worth.
restore_result check_mapped_listing(const restore_source& source, const listing_bounds& bounds,
                                    listing_reader& reader, listing_notes& notes,
                                    listing_error& error) {
  reader.held.most = MOST_HELD;
  const listing_check check = check_listing_text(
      mapped_text(source, *reader.map), bounds,
      // Whether an --undo listing has anything to undo is known only to one pass over it all.
      {bounds.undo ? 1 : mapped_threads(*reader.map)}, &reader.held);
  notes.unreadable = check.unreadable;
  notes.skip = check.skip;
  notes.tally = check.tally;
  error = check.error;
  if (check.interrupted) return restore_result::interrupted;
  // Lost bytes read as zeros, whatever the parser made of them.
  if (map_lost_bytes(*reader.map)) {
    notes.cause = EIO;
    return restore_result::read_error;
  }
  return check.passed ? restore_result::restored : restore_result::bad_listing;
}

// The check pass over a regular-file listing, to its end, before OUTPUT is opened.
restore_result check_listing(const restore_source& source, const listing_bounds& bounds,
                             listing_reader& reader, listing_notes& notes, listing_error& error) {
  if (reader.map != nullptr) return check_mapped_listing(source, bounds, reader, notes, error);
  listing_parser check = make_listing_parser(bounds);
  const restore_result checked = read_listing(source, check, reader, nullptr, notes);
  notes.tally = check.tally;
  error = check.error;
  return checked;
}

restore_outcome restore_from(const restore_source& listing, const listing_bounds& bounds,
                             const restore_opener& open_output_file, listing_reader& reader) {
  listing_notes ahead{0, 0, 0, {}};
  if (listing.regular_file) {
    const long long start = seek_listing(listing.fd, 0, SEEK_CUR);
    if (start < 0) return {restore_result::read_error, {0, listing_fault::none}, false, errno, {}};
    listing_error error{0, listing_fault::none};
    const restore_result checked = check_listing(listing, bounds, reader, ahead, error);
    if (checked != restore_result::restored) return {checked, error, false, ahead.cause, {}};
    if (seek_listing(listing.fd, start, SEEK_SET) < 0) {
      return {restore_result::read_error, {0, listing_fault::none}, false, errno, {}};
    }
  }
  restore_output out{&open_output_file,
                     {-1, false, false},
                     false,
                     false,
                     restore_result::restored,
                     0,
                     {0, listing_fault::none},
                     ahead.unreadable,
                     ahead.skip,
                     page_buffer<unsigned char>(WRITE_BLOCK),
                     0,
                     {},
                     nullptr};
  // The check pass looked at the character columns already; a streamed listing has only this one.
  listing_parser parser = make_listing_parser(bounds, !listing.regular_file);
  listing_notes seen{0, 0, 0, {}};
  listing_error written_error = parser.error;
  restore_result result = reader.map != nullptr
                              ? write_mapped_listing(listing, bounds, *reader.map, reader.held, out,
                                                     written_error, seen.cause)
                              : read_listing(listing, parser, reader, &out, seen);
  if (reader.map == nullptr) written_error = parser.error;
  // An empty listing restores nothing, but OUTPUT is still created.
  if (result == restore_result::restored && !out.opened && !open_restore_output(out, nullptr)) {
    result = out.trouble;
  }
  // The pages before a fault or a signal are written out before it is reported.
  if (out.opened && result != restore_result::write_error && !flush_restore_output(out)) {
    result = restore_result::write_error;
  }
  int cause = seen.cause;
  if (result == restore_result::write_error) cause = out.cause;
  // A fault of the writer's (unreadable sectors or a gap where OUTPUT cannot take them) or of
  // the listing's.
  const listing_error error = out.error.fault != listing_fault::none ? out.error : written_error;
  return {result, error, out.pages_put, cause, listing.regular_file ? ahead.tally : parser.tally};
}

}  // namespace

restore_outcome restore_listing(const restore_source& listing, const listing_bounds& bounds,
                                const restore_opener& open_output_file) {
  // A listing file is mapped where it can be, so that neither pass copies it.
  std::optional<listing_map> map;
  if (listing.regular_file) map = map_listing(listing.fd);
  listing_reader reader{
      map ? std::vector<char>() : std::vector<char>(READ_BLOCK), map ? &*map : nullptr, {}};
  const restore_outcome outcome = restore_from(listing, bounds, open_output_file, reader);
  if (map) unmap_listing(*map);
  return outcome;
}

std::string bad_listing_message(std::string_view listing_name, const listing_error& error,
                                bool pages_written) {
  std::string message = "Bad listing ";
  message += listing_name;
  message += " at line ";
  message += std::to_string(error.line);
  message += ": ";
  message += fault_phrase(error.fault);
  if (error.size != 0) message += std::to_string(error.size);
  if (error.hint != 0) message += "; try --sector-size=" + std::to_string(error.hint);
  if (pages_written) message += PAGES_WRITTEN;
  return message;
}
