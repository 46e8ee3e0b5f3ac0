// The writing pass run into a file in memory, for the tests and the fuzzer that compare the
// pass in pieces on threads with one parser writing page by page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "restore/write_pieces.h"

/// How the pass ended and what OUTPUT held after it.
struct written_file {
  restore_result result;
  listing_error error;
  std::string content;
  int starts;  ///< passes that read the listing from its start: 2 where one parser took over
};

/// Counts the passes that map in the listing's start (an `ahead` for listing_text).
inline void count_starts(const void* context, std::size_t at, std::size_t /*size*/) {
  if (at == 0) ++*static_cast<std::atomic<int>*>(const_cast<void*>(context));
}

/// A listing read as its file is read: its bytes copied out, the passes from its start counted.
struct copied_listing {
  std::string_view bytes;
  std::atomic<int>* starts;
};

/// A `fetch` for listing_text over a copied_listing.
inline std::string_view copy_out(const void* context, std::size_t at, std::size_t size,
                                 char* room) {
  const auto* listing = static_cast<const copied_listing*>(context);
  if (at == 0) ++*listing->starts;
  std::memcpy(room, listing->bytes.data() + at, size);
  return {room, size};
}

/// The listing as the passes read it: in place, or copied out as from its file.
inline listing_text text_of(std::string_view listing, bool copied, std::atomic<int>& starts,
                            copied_listing& copy) {
  copy = {listing, &starts};
  if (!copied) return {listing, count_starts, &starts, nullptr};
  return {listing, nullptr, &copy, nullptr, nullptr, copy_out};
}

/// Writes `listing` into a new file in memory with `threads` readers and pieces of `piece`
/// bytes, as the restore does after the listing has passed its check: the pages `held` holds
/// first, where it is given; the listing copied out as from its file where `copied`.
inline written_file write_in_pieces(std::string_view listing, const listing_bounds& bounds,
                                    unsigned threads, std::size_t piece, held_pages* held = nullptr,
                                    bool copied = false) {
  const int fd = memfd_create("restored", 0);
  if (fd < 0) return {restore_result::open_failed, {}, {}, 0};
  const restore_target target = make_restore_target(fd, false);
  const restore_opener open = [&] { return target; };
  restore_output out{&open,
                     {-1, false, false},
                     false,
                     false,
                     restore_result::restored,
                     0,
                     {0, listing_fault::none},
                     0,
                     0,
                     page_buffer<unsigned char>(std::size_t{1} << 16),
                     0,
                     {},
                     nullptr};
  const restore_source source{-1, true, false, nullptr, nullptr};
  std::atomic<int> starts{0};
  copied_listing copy{};
  const listing_text text = text_of(listing, copied, starts, copy);
  const pieces_written written =
      write_listing_pieces(text, bounds, threads, out, source, piece, held);
  if (out.opened) flush_restore_output(out);
  out.behind.reset();
  std::string content(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  const bool read =
      pread(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!read) return {restore_result::read_error, {}, {}, starts.load()};
  return {written.result, written.error, content, starts.load()};
}
