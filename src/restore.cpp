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
bool can_seek(int fd) {
  return lseek(fd, 0, SEEK_CUR) >= 0;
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

/// Writes all of `data`; false with errno set when a write fails.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size != 0) {
    const long long put = write_some(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;  // a device that takes nothing will take nothing later
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// OUTPUT, opened on the first page, and the bytes waiting to go to it.
struct restore_output {
  const restore_opener* open;
  restore_target target;
  bool opened;
  restore_result trouble;  // open_failed or write_error once either happened
  int error;               // errno of the write or seek that failed
  std::vector<unsigned char> buffer;
  std::size_t used;
};

/// Notes a failed write or seek, with errno as the failed call left it.
bool write_failed(restore_output& out) {
  out.error = errno;
  out.trouble = restore_result::write_error;
  return false;
}

bool flush_output(restore_output& out) {
  if (out.used != 0 && !write_all(out.target.fd, out.buffer.data(), out.used)) {
    return write_failed(out);
  }
  out.used = 0;
  return true;
}

// Opens OUTPUT and, where it is positioned, seeks to where `first_sector` goes (0: nowhere).
bool open_output(restore_output& out, std::uint64_t first_sector) {
  out.target = (*out.open)();
  if (out.target.fd < 0) {
    out.trouble = restore_result::open_failed;
    return false;
  }
  out.opened = true;
  if (!out.target.positioned || first_sector == 0) return true;
  const std::uint64_t skipped = first_sector - 1;
  if (skipped > static_cast<std::uint64_t>(MAX_OFFSET) / SECTOR_SIZE) {
    errno = EFBIG;
    return write_failed(out);
  }
  if (seek_file(out.target.fd, static_cast<file_offset>(skipped * SECTOR_SIZE), SEEK_SET) < 0) {
    return write_failed(out);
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
        if (!write_all(out.target.fd, out.buffer.data(), per_buffer * page.count)) {
          return write_failed(out);
        }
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
// passed over, so nothing in it changes. A failure leaves errno set.
extension extend_over_zeros(const restore_output& out, std::uint64_t copies) {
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
    errno = EFBIG;
    return extension::failed;
  }
  const auto end = static_cast<file_offset>(static_cast<std::uint64_t>(at) + copies * SECTOR_SIZE);
  if (ftruncate(out.target.fd, end) != 0) {
    return errno == EFBIG || errno == ENOSPC ? extension::failed : extension::not_possible;
  }
  return lseek(out.target.fd, end, SEEK_SET) == end ? extension::extended : extension::failed;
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
        return write_failed(out);
      case extension::not_possible:
        break;
    }
  }
  return put_copies(out, page, copies);
}

bool put_page(restore_output& out, const restored_page& page) {
  if (!out.opened && !open_output(out, page.first)) return false;
  // The page, then the sectors its repeat line stands for (up to 2^64 - 2 of them).
  return put_copies(out, page, 1) &&
         (page.last == page.first || put_run(out, page, page.last - page.first));
}

// Reads the listing to its end through `parser`, handing each page to `out` where there is one;
// `read_errno` tells why a read failed.
restore_result read_listing(int fd, listing_parser& parser, std::vector<char>& block,
                            restore_output* out, int& read_errno) {
  for (;;) {
    const long long got = read_block(fd, block.data(), block.size());
    if (got < 0) {
      read_errno = errno;
      return restore_result::read_error;
    }
    if (got == 0) break;
    std::string_view chunk(block.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const parse_step step = parse_listing(parser, chunk);
      chunk.remove_prefix(step.consumed);
      if (parser.error.fault != listing_fault::none) return restore_result::bad_listing;
      if (step.page_ready && out != nullptr && !put_page(*out, parser.page)) return out->trouble;
    }
  }
  return finish_listing(parser) ? restore_result::restored : restore_result::bad_listing;
}

}  // namespace

restore_target make_restore_target(int fd, bool shares_standard_output) {
  return {fd, !shares_standard_output && can_seek(fd)};
}

restore_outcome restore_listing(int listing_fd, bool listing_is_regular_file,
                                const restore_opener& open_output_file) {
  std::vector<char> block(READ_BLOCK);
  int read_errno = 0;
  if (listing_is_regular_file) {
    const file_offset start = seek_file(listing_fd, 0, SEEK_CUR);
    if (start < 0) return {restore_result::read_error, {0, listing_fault::none}, false, errno};
    listing_parser check = make_listing_parser();
    const restore_result checked = read_listing(listing_fd, check, block, nullptr, read_errno);
    if (checked != restore_result::restored) return {checked, check.error, false, read_errno};
    if (seek_file(listing_fd, start, SEEK_SET) < 0) {
      return {restore_result::read_error, {0, listing_fault::none}, false, errno};
    }
  }
  restore_output out{&open_output_file,
                     {-1, false},
                     false,
                     restore_result::restored,
                     0,
                     std::vector<unsigned char>(WRITE_BLOCK),
                     0};
  listing_parser parser = make_listing_parser();
  restore_result result = read_listing(listing_fd, parser, block, &out, read_errno);
  // An empty listing restores nothing, but OUTPUT is still created.
  if (result == restore_result::restored && !out.opened && !open_output(out, 0)) {
    result = out.trouble;
  }
  // The pages before a fault are written out before it is reported.
  if (out.opened && result != restore_result::write_error && !flush_output(out)) {
    result = restore_result::write_error;
  }
  const int error = result == restore_result::read_error ? read_errno : out.error;
  return {result, parser.error, out.opened, error};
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
