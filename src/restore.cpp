#include "restore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t READ_BLOCK =
    std::size_t{64} * 1024;  // fits in L2, so the copy out of the page cache stays cheap
constexpr std::size_t WRITE_BLOCK = std::size_t{256} * 1024;

#ifdef _WIN32
using file_offset = long long;
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;  // _read and _write take an unsigned

file_offset seek_file(int fd, file_offset offset, int whence) {
  return _lseeki64(fd, offset, whence);
}
long long read_some(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}
long long write_some(int fd, const unsigned char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}
// Seeking a pipe or a device is undefined there, so ask what the handle is.
bool can_seek(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}
// The C library seeks an appending descriptor to the end before each write, which the banner
// has already had.
bool appends(int /*fd*/) {
  return false;
}
#else
using file_offset = off_t;

file_offset seek_file(int fd, file_offset offset, int whence) {
  return lseek(fd, offset, whence);
}
long long read_some(int fd, char* buffer, std::size_t size) {
  return read(fd, buffer, size);
}
long long write_some(int fd, const unsigned char* data, std::size_t size) {
  return write(fd, data, size);
}
// A character device may take a seek without moving (/dev/null, printers): only where the
// offset really moves can sectors be passed over.
bool can_seek(int fd) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  if (at < 0 || fstat(fd, &info) != 0) return false;
  if (!S_ISCHR(info.st_mode)) return true;
  const off_t step = 512;
  const bool moved =
      at <= std::numeric_limits<off_t>::max() - step && lseek(fd, at + step, SEEK_SET) == at + step;
  return lseek(fd, at, SEEK_SET) == at && moved;
}
// Every write to an appending descriptor goes to the end, wherever its offset is.
bool appends(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}
#endif

bool all_zeros(const restored_page& page) {
  return std::all_of(page.bytes.begin(),
                     page.bytes.begin() + static_cast<std::ptrdiff_t>(page.count),
                     [](unsigned char byte) { return byte == 0; });
}

constexpr file_offset MAX_OFFSET = std::numeric_limits<file_offset>::max();

long long read_block(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const long long got = read_some(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// 0, or the errno of the write that failed (EIO for one that took nothing).
int write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size != 0) {
    const long long put = write_some(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

// OUTPUT, opened on the first page, and the bytes waiting to go to it.
struct restore_output {
  const restore_opener* open;
  restore_target target;
  bool opened;
  bool pages_put;                  // a page has been written (or passed over) into OUTPUT
  restore_result trouble;          // open_failed, write_error or bad_listing once one happened
  int cause;                       // the errno of a write_error
  listing_error error;             // where and why, for bad_listing
  std::uint64_t unreadable_ahead;  // the first unreadable sectors line the check found; 0: none
  std::vector<unsigned char> buffer;
  std::size_t used;
};

bool write_failed(restore_output& out, int cause) {
  out.trouble = restore_result::write_error;
  out.cause = cause;
  return false;
}

bool flush_output(restore_output& out) {
  if (out.used != 0) {
    const int failure = write_all(out.target.fd, out.buffer.data(), out.used);
    if (failure != 0) return write_failed(out, failure);
  }
  out.used = 0;
  return true;
}

// Unreadable sectors are passed over, which only an OUTPUT that seeks can do: anything written
// in their place would pass invented bytes for read ones.
bool needs_seeking(restore_output& out, std::uint64_t line) {
  out.trouble = restore_result::bad_listing;
  out.error = {line, listing_fault::unreadable_needs_seeking};
  return false;
}

// Opens OUTPUT and, where it is positioned, seeks to where `first_sector` goes (0: nowhere).
bool open_output(restore_output& out, std::uint64_t first_sector) {
  out.target = (*out.open)();
  if (out.target.fd < 0) {
    out.trouble = restore_result::open_failed;
    return false;
  }
  out.opened = true;
  // A checked listing with unreadable sectors is refused before anything is written.
  if (!out.target.seeks && out.unreadable_ahead != 0) {
    return needs_seeking(out, out.unreadable_ahead);
  }
  if (!out.target.positioned || first_sector == 0) return true;
  const std::uint64_t skipped = first_sector - 1;
  if (skipped > static_cast<std::uint64_t>(MAX_OFFSET) / SECTOR_SIZE)
    return write_failed(out, EFBIG);
  if (seek_file(out.target.fd, static_cast<file_offset>(skipped * SECTOR_SIZE), SEEK_SET) < 0) {
    return write_failed(out, errno);
  }
  return true;
}

// Writes `copies` copies of the page's bytes. A long run fills the buffer with copies once and
// writes it again and again, so a million repeated sectors take a few thousand writes.
bool put_copies(restore_output& out, const restored_page& page, std::uint64_t copies) {
  const std::size_t per_buffer = out.buffer.size() / page.count;
  while (copies != 0) {
    if (out.buffer.size() - out.used < page.count && !flush_output(out)) return false;
    if (out.used == 0 && copies >= per_buffer) {
      for (std::size_t i = 0; i < per_buffer; ++i) {
        std::memcpy(out.buffer.data() + i * page.count, page.bytes.data(), page.count);
      }
      for (; copies >= per_buffer; copies -= per_buffer) {
        const int failure = write_all(out.target.fd, out.buffer.data(), per_buffer * page.count);
        if (failure != 0) return write_failed(out, failure);
      }
      continue;
    }
    std::memcpy(out.buffer.data() + out.used, page.bytes.data(), page.count);
    out.used += page.count;
    --copies;
  }
  return true;
}

enum class extension { extended, not_possible, failed };

// Sectors of zeros past the end of a positioned file need not be written: the file is extended
// over them instead, which leaves a hole that reads as zeros. What the file held is never
// passed over, so nothing in it changes.
extension extend_over_zeros(restore_output& out, std::uint64_t copies) {
#ifdef _WIN32
  (void)out, (void)copies;
  return extension::not_possible;  // no holes there
#else
  struct stat info {};
  const file_offset at = lseek(out.target.fd, 0, SEEK_CUR);
  if (at < 0 || fstat(out.target.fd, &info) != 0 || !S_ISREG(info.st_mode) || at < info.st_size) {
    return extension::not_possible;
  }
  // A file that cannot grow that far could not take the zeros written either.
  if (copies > static_cast<std::uint64_t>(MAX_OFFSET - at) / SECTOR_SIZE) {
    write_failed(out, EFBIG);
    return extension::failed;
  }
  const auto end = static_cast<file_offset>(static_cast<std::uint64_t>(at) + copies * SECTOR_SIZE);
  if (ftruncate(out.target.fd, end) != 0) {
    if (errno != EFBIG && errno != ENOSPC) return extension::not_possible;
    write_failed(out, errno);
    return extension::failed;
  }
  if (lseek(out.target.fd, end, SEEK_SET) != end) {
    write_failed(out, errno);
    return extension::failed;
  }
  return extension::extended;
#endif
}

// The sectors a repeat line stands for.
bool put_run(restore_output& out, const restored_page& page, std::uint64_t copies) {
  if (out.target.positioned && page.count == SECTOR_SIZE && all_zeros(page)) {
    if (!flush_output(out)) return false;
    switch (extend_over_zeros(out, copies)) {
      case extension::extended:
        return true;
      case extension::failed:
        return false;
      case extension::not_possible:
        break;
    }
  }
  return put_copies(out, page, copies);
}

// Makes a regular file at least `end` bytes long, so that sectors passed over at its end still
// count in its size; what it held is kept.
bool extend_to(restore_output& out, file_offset end) {
#ifdef _WIN32
  const long long size = _filelengthi64(out.target.fd);
  if (size < 0 || size >= end) return true;
  const errno_t failure = _chsize_s(out.target.fd, end);
  return failure == 0 || write_failed(out, failure);
#else
  struct stat info {};
  if (fstat(out.target.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= end) {
    return true;
  }
  return ftruncate(out.target.fd, end) == 0 || write_failed(out, errno);
#endif
}

// Sectors that could not be read: nothing is written over them. They are `count` bytes each
// (512, or a short last sector's length), up to 2^64 - 1 of them. Standard output's own file
// is passed over from where its writes stand (after the banner, at its end where it appends:
// extending it puts the next write after them).
bool pass_over(restore_output& out, const restored_page& page) {
  if (!out.target.seeks) return needs_seeking(out, page.unreadable_line);
  if (!flush_output(out)) return false;
  const file_offset at = seek_file(out.target.fd, 0, appends(out.target.fd) ? SEEK_END : SEEK_CUR);
  if (at < 0) return write_failed(out, errno);
  const std::uint64_t sectors = page.last - page.first;  // one fewer than the page stands for
  const std::uint64_t room = static_cast<std::uint64_t>(MAX_OFFSET - at);
  if (sectors >= room / page.count) return write_failed(out, EFBIG);
  const auto end =
      static_cast<file_offset>(static_cast<std::uint64_t>(at) + (sectors + 1) * page.count);
  if (seek_file(out.target.fd, end, SEEK_SET) != end) return write_failed(out, errno);
  return extend_to(out, end);
}

bool put_page(restore_output& out, const restored_page& page) {
  if (!out.opened && !open_output(out, page.first)) return false;
  if (page.unreadable_line != 0) {
    if (!pass_over(out, page)) return false;
  } else if (!put_copies(out, page, 1) ||
             (page.last != page.first && !put_run(out, page, page.last - page.first))) {
    // The page, then the sectors its repeat line stands for (up to 2^64 - 2 of them).
    return false;
  }
  out.pages_put = true;
  return true;
}

// Reads the listing to its end through `parser`, handing each page to `out` where there is one,
// and noting in `unreadable` the first line that says sectors could not be read.
restore_result read_listing(int fd, listing_parser& parser, std::vector<char>& block,
                            restore_output* out, std::uint64_t& unreadable, int& cause) {
  for (;;) {
    const long long got = read_block(fd, block.data(), block.size());
    if (got < 0) {
      cause = errno;
      return restore_result::read_error;
    }
    if (got == 0) break;
    std::string_view chunk(block.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const parse_step step = parse_listing(parser, chunk);
      chunk.remove_prefix(step.consumed);
      if (parser.error.fault != listing_fault::none) return restore_result::bad_listing;
      if (!step.page_ready) continue;
      if (unreadable == 0) unreadable = parser.page.unreadable_line;
      if (out != nullptr && !put_page(*out, parser.page)) return out->trouble;
    }
  }
  return finish_listing(parser) ? restore_result::restored : restore_result::bad_listing;
}

}  // namespace

restore_target make_restore_target(int fd, bool shares_standard_output) {
  const bool seeks = can_seek(fd);
  return {fd, !shares_standard_output && seeks, seeks};
}

restore_outcome restore_listing(int listing_fd, bool listing_is_regular_file,
                                const restore_opener& open_output_file) {
  std::vector<char> block(READ_BLOCK);
  std::uint64_t unreadable = 0;
  int cause = 0;
  if (listing_is_regular_file) {
    const file_offset start = seek_file(listing_fd, 0, SEEK_CUR);
    if (start < 0) return {restore_result::read_error, {0, listing_fault::none}, false, errno};
    listing_parser check = make_listing_parser();
    const restore_result checked =
        read_listing(listing_fd, check, block, nullptr, unreadable, cause);
    if (checked != restore_result::restored) return {checked, check.error, false, cause};
    if (seek_file(listing_fd, start, SEEK_SET) < 0) {
      return {restore_result::read_error, {0, listing_fault::none}, false, errno};
    }
  }
  restore_output out{&open_output_file,
                     {-1, false, false},
                     false,
                     false,
                     restore_result::restored,
                     0,
                     {0, listing_fault::none},
                     unreadable,
                     std::vector<unsigned char>(WRITE_BLOCK),
                     0};
  listing_parser parser = make_listing_parser();
  std::uint64_t unreadable_seen = 0;
  restore_result result = read_listing(listing_fd, parser, block, &out, unreadable_seen, cause);
  // An empty listing restores nothing, but OUTPUT is still created.
  if (result == restore_result::restored && !out.opened && !open_output(out, 0)) {
    result = out.trouble;
  }
  // The pages before a fault are written out before it is reported.
  if (out.opened && result != restore_result::write_error && !flush_output(out)) {
    result = restore_result::write_error;
  }
  if (result == restore_result::write_error) cause = out.cause;
  // A fault of the writer's (unreadable sectors where OUTPUT cannot seek) or of the listing's.
  const listing_error error = out.error.fault != listing_fault::none ? out.error : parser.error;
  return {result, error, out.pages_put, cause};
}

std::string bad_listing_message(std::string_view listing_name, const listing_error& error,
                                bool pages_written) {
  std::string message = "Bad listing ";
  message += listing_name;
  message += " at line ";
  message += std::to_string(error.line);
  message += ": ";
  message += fault_phrase(error.fault);
  if (pages_written) message += "; the pages before it were written";
  return message;
}
