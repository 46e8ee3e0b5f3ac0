#include "restore/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using file_offset = long long;

file_offset seek_file(int fd, file_offset offset, int whence) {
  return _lseeki64(fd, offset, whence);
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

bool write_failed(restore_output& out, int cause) {
  out.trouble = restore_result::write_error;
  out.cause = cause;
  return false;
}

// Writes out every byte waiting, the write handed to the writing thread first; any other use
// of OUTPUT's descriptor comes after this.
bool flush_output(restore_output& out) {
  int failure = out.behind ? settle(*out.behind) : 0;
  if (failure == 0 && out.used != 0)
    failure = write_all(out.target.fd, out.buffer.data(), out.used);
  if (failure != 0) return write_failed(out, failure);
  out.used = 0;
  return true;
}

// A full buffer goes to the writing thread, and the other one is filled meanwhile.
bool pass_on_buffer(restore_output& out) {
  if (!out.behind) return flush_output(out);
  const int failure = hand_over(*out.behind, out.target.fd, out.buffer.data(), out.used);
  if (failure != 0) return write_failed(out, failure);
  std::swap(out.buffer, out.spare);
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

// Pages apart need an OUTPUT that seeks to each one's place; in any other, the bytes would
// close up and land where other sectors belong.
bool needs_positioning(restore_output& out, std::uint64_t line) {
  out.trouble = restore_result::bad_listing;
  out.error = {line, listing_fault::not_consecutive};
  return false;
}

// Where a positioned OUTPUT takes the next page's bytes: its offset.
bool seek_to(restore_output& out, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(MAX_OFFSET)) return write_failed(out, EFBIG);
  if (seek_file(out.target.fd, static_cast<file_offset>(offset), SEEK_SET) < 0) {
    return write_failed(out, errno);
  }
  return true;
}

// Opens OUTPUT and, where it is positioned, seeks to where `page` goes (null: nowhere).
bool open_output(restore_output& out, const restored_page* page) {
  out.target = (*out.open)();
  if (out.target.fd < 0) {
    out.trouble = restore_result::open_failed;
    return false;
  }
  out.opened = true;
  out.spare.resize(out.buffer.size());
  out.behind = std::make_unique<write_behind>();
  start_write_behind(*out.behind);
  // A checked listing with unreadable sectors is refused before anything is written.
  if (!out.target.seeks && out.unreadable_ahead != 0) {
    return needs_seeking(out, out.unreadable_ahead);
  }
  if (!out.target.positioned && out.skip_ahead != 0) return needs_positioning(out, out.skip_ahead);
  if (!out.target.positioned || page == nullptr) return true;
  return seek_to(out, page->offset);
}

// Writes `copies` copies of the page's bytes. A long run fills the buffer with copies once and
// writes it again and again, so a million repeated sectors take a few thousand writes.
bool put_copies(restore_output& out, const restored_page& page, std::uint64_t copies,
                const restore_source& source) {
  const std::size_t per_buffer = out.buffer.size() / page.count;
  while (copies != 0) {
    // A long run is cut at a whole sector when a signal asks the restore to stop.
    if (stop_asked(source)) return true;
    if (out.buffer.size() - out.used < page.count && !pass_on_buffer(out)) return false;
    if (out.used == 0 && copies >= per_buffer) {
      if (!flush_output(out)) return false;
      for (std::size_t i = 0; i < per_buffer; ++i) {
        std::memcpy(out.buffer.data() + i * page.count, page.bytes.data(), page.count);
      }
      for (; copies >= per_buffer && !stop_asked(source); copies -= per_buffer) {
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
extension extend_over_zeros(restore_output& out, std::uint64_t copies, std::size_t count) {
#ifdef _WIN32
  (void)out, (void)copies, (void)count;
  return extension::not_possible;  // no holes there
#else
  struct stat info {};
  const file_offset at = lseek(out.target.fd, 0, SEEK_CUR);
  if (at < 0 || fstat(out.target.fd, &info) != 0 || !S_ISREG(info.st_mode) || at < info.st_size) {
    return extension::not_possible;
  }
  // A file that cannot grow that far could not take the zeros written either.
  if (copies > static_cast<std::uint64_t>(MAX_OFFSET - at) / count) {
    write_failed(out, EFBIG);
    return extension::failed;
  }
  const auto end = static_cast<file_offset>(static_cast<std::uint64_t>(at) + copies * count);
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
bool put_run(restore_output& out, const restored_page& page, std::uint64_t copies,
             const restore_source& source) {
  if (out.target.positioned && page.whole && all_zeros(page)) {
    if (!flush_output(out)) return false;
    switch (extend_over_zeros(out, copies, page.count)) {
      case extension::extended:
        return true;
      case extension::failed:
        return false;
      case extension::not_possible:
        break;
    }
  }
  return put_copies(out, page, copies, source);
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
// (the sector size, or a short last sector's length), up to 2^64 - 1 of them. Standard output's own
// file is passed over from where its writes stand (after the banner, at its end where it appends:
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

bool put_page(restore_output& out, const restored_page& page, const restore_source& source) {
  if (!out.opened) {
    if (!open_output(out, &page)) return false;
  } else if (page.skips) {
    // Checked by the parser against what OUTPUT looked like; this is what it is.
    if (!out.target.positioned) return needs_positioning(out, page.header_line);
    if (!flush_output(out) || !seek_to(out, page.offset)) return false;
  }
  if (page.unreadable_line != 0) {
    if (!pass_over(out, page)) return false;
  } else if (!put_copies(out, page, 1, source) ||
             (page.last != page.first && !put_run(out, page, page.last - page.first, source))) {
    // The page, then the sectors its repeat line stands for (up to 2^64 - 2 of them).
    return false;
  }
  out.pages_put = true;
  return true;
}

}  // namespace

bool flush_restore_output(restore_output& out) {
  return flush_output(out);
}

bool open_restore_output(restore_output& out, const restored_page* page) {
  return open_output(out, page);
}

bool put_restored_page(restore_output& out, const restored_page& page,
                       const restore_source& source) {
  return put_page(out, page, source);
}

restore_target make_restore_target(int fd, bool shares_standard_output) {
  const bool seeks = can_seek(fd);
  return {fd, !shares_standard_output && seeks, seeks};
}
