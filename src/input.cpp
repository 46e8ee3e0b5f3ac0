#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <limits>

#include "listing_limits.h"
#include "standard_streams.h"

namespace {

/// Files and block devices are read this much at a time; it still yields full sectors.
constexpr std::size_t READ_BLOCK = 128 * SECTOR_SIZE;
constexpr std::uint64_t NO_END = std::numeric_limits<std::uint64_t>::max();
/// The largest offset a seek can reach.
constexpr std::uint64_t SEEK_LIMIT = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

#ifdef _WIN32
constexpr int INPUT_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// A terminal named as the input must not become the controlling terminal of a new session.
constexpr int INPUT_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY;
#endif

/// The bytes from `start` to the end.
std::uint64_t after_start(const input_file& input, std::uint64_t size) {
  return size > input.start ? size - input.start : 0;
}

std::optional<std::uint64_t> size_of(const input_file& input) {
  if (input.identity.kind == file_kind::block_device) {
#ifdef BLKGETSIZE64
    std::uint64_t bytes = 0;
    if (ioctl(input.fd, BLKGETSIZE64, &bytes) == 0) return after_start(input, bytes);
#endif
    const off_t end = lseek(input.fd, 0, SEEK_END);
    if (end < 0 || lseek(input.fd, static_cast<off_t>(input.start), SEEK_SET) < 0) {
      return std::nullopt;
    }
    return after_start(input, static_cast<std::uint64_t>(end));
  }
  struct stat info {};
  // A size of 0 says nothing: /proc files are read, not measured.
  if (input.identity.kind != file_kind::regular || fstat(input.fd, &info) != 0 ||
      info.st_size <= 0) {
    return std::nullopt;
  }
  return after_start(input, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace

input_opening open_input(const std::string& name) {
  if (name.find('\0') != std::string::npos) return {std::nullopt, EINVAL};
  input_file input{-1, {}, true, false, 0, std::nullopt};
  if (names_standard_input(name)) {
    input.fd = STDIN_FILENO;
    input.owned = false;
#ifdef _WIN32
    _setmode(STDIN_FILENO, O_BINARY);
#endif
  } else {
    input.fd = open(name.c_str(), INPUT_FLAGS);
    if (input.fd < 0) return {std::nullopt, errno};
  }
  const std::optional<file_identity> identity = identify(input.fd);
  // A directory cannot be listed; refusing it here leaves the output untouched.
  if (!identity || identity->kind == file_kind::directory) {
    const int error = identity ? EISDIR : errno;
    close_input(input);
    return {std::nullopt, error};
  }
  input.identity = *identity;
  // Standard input's own file is read on from where it stands: after the typed names, or
  // wherever the caller left it. (Windows cannot tell a pipe's offset: only files are asked.)
#ifdef _WIN32
  if (!input.owned && input.identity.kind == file_kind::regular) {
#else
  if (!input.owned) {
#endif
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    input.start = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }
  input.size = size_of(input);
  input.seekable = input.size.has_value();
  return {input, 0};
}

void close_input(input_file& input) {
  if (input.owned && input.fd >= 0) close(input.fd);
  input.fd = -1;
}

namespace {

/// Files and block devices deliver full reads until their end: they are read in blocks.
bool reads_in_blocks(const input_file& input) {
  return input.seekable || input.identity.kind == file_kind::regular;
}

}  // namespace

bool input_streams(const input_file& input) {
  return !reads_in_blocks(input);
}

bool past_known_end(const input_file& input, std::uint64_t sector) {
  if (sector <= 1) return false;
  if (sector - 1 > SEEK_LIMIT / SECTOR_SIZE) return true;
  const std::uint64_t offset = (sector - 1) * SECTOR_SIZE;
  if (input.size) return offset >= *input.size;
#ifndef _WIN32
  // A file whose size reads as 0 is empty, or a /proc file: one byte where the sector would
  // start tells which, before the output is touched.
  if (input.identity.kind == file_kind::regular && input.start + offset <= SEEK_LIMIT) {
    unsigned char byte = 0;
    return pread(input.fd, &byte, 1, static_cast<off_t>(input.start + offset)) == 0;
  }
#endif
  return false;
}

sector_reader make_sector_reader(input_file& input, std::uint64_t first, std::uint64_t last,
                                 bool skip_holes) {
  const std::uint64_t end =
      last >= NO_END / SECTOR_SIZE ? NO_END : last * SECTOR_SIZE;  // sectors past this: never
  const bool holes = skip_holes && input.seekable && input.identity.kind == file_kind::regular;
  // A first sector past any offset is never reached: the whole input is dropped before it.
  const std::uint64_t start = first - 1 < NO_END / SECTOR_SIZE ? (first - 1) * SECTOR_SIZE : NO_END;
  return {&input, std::vector<unsigned char>(READ_BLOCK), start, end, holes, 0, 0, 0};
}

read_status skip_to_first(sector_reader& reader, bool (*interrupted)()) {
  input_file& input = *reader.input;
  if (input.seekable) {
    const std::uint64_t offset = input.start + reader.position;
    if (offset > SEEK_LIMIT) return read_status::end;
    if (lseek(input.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return read_status::data;
    reader.error = errno;
    return read_status::failed;
  }
  // Exactly the bytes before the first sector are read, never more.
  for (std::uint64_t dropped = 0; dropped < reader.position;) {
    if (interrupted()) return read_status::interrupted;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(READ_BLOCK, reader.position - dropped));
    const ssize_t got = read(input.fd, reader.block.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reader.error = errno;
      return read_status::failed;
    }
    if (got == 0) return read_status::end;
    dropped += static_cast<std::uint64_t>(got);
  }
  return read_status::data;
}

namespace {

/// Whole sectors from the reader's position that lie in a hole, learning where holes are.
std::uint64_t sectors_in_hole(sector_reader& reader) {
#ifdef SEEK_DATA
  const input_file& input = *reader.input;
  const std::uint64_t at = input.start + reader.position;
  const std::uint64_t file_end = input.start + *input.size;
  if (at >= reader.data_end) {
    off_t data = lseek(input.fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
      reader.skip_holes = false;  // the filesystem does not tell; every sector is read
      return 0;
    }
    if (data < 0) data = static_cast<off_t>(file_end);  // a hole to the end
    const off_t hole = lseek(input.fd, data, SEEK_HOLE);
    reader.hole_end = static_cast<std::uint64_t>(data);
    reader.data_end = hole < 0 ? file_end : static_cast<std::uint64_t>(hole);
    // Both questions moved the file's offset.
    if (lseek(input.fd, static_cast<off_t>(at), SEEK_SET) < 0) reader.skip_holes = false;
  }
  // The end of the file or of the range may fall inside the hole: only whole sectors before it.
  const std::uint64_t stop = std::min({reader.hole_end, file_end, input.start + reader.end});
  return at < stop ? (stop - at) / SECTOR_SIZE : 0;
#else
  reader.skip_holes = false;
  return 0;
#endif
}

/// How much one read may take: a block from a file or block device, the whole sectors a pipe
/// already holds (as many as reads of one sector would have returned), one sector otherwise.
std::size_t read_size(const sector_reader& reader) {
  const input_file& input = *reader.input;
  std::size_t size = SECTOR_SIZE;
  if (reads_in_blocks(input)) {
    size = READ_BLOCK;
  } else if (input.identity.kind == file_kind::fifo) {
#ifdef FIONREAD
    int held = 0;
    if (ioctl(input.fd, FIONREAD, &held) == 0 && held > 0) {
      size = std::clamp<std::size_t>(static_cast<std::size_t>(held) / SECTOR_SIZE * SECTOR_SIZE,
                                     SECTOR_SIZE, READ_BLOCK);
    }
#endif
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(size, reader.end - reader.position));
}

}  // namespace

read_result read_sectors(sector_reader& reader) {
  if (reader.error != 0) return {read_status::failed, 0, 0};
  if (reader.position >= reader.end) return {read_status::end, 0, 0};
  if (reader.skip_holes) {
    if (const std::uint64_t zeros = sectors_in_hole(reader); zeros > 0) {
      reader.position += zeros * SECTOR_SIZE;
      const auto next = static_cast<off_t>(reader.input->start + reader.position);
      if (lseek(reader.input->fd, next, SEEK_SET) < 0) {
        reader.error = errno;
        return {read_status::failed, 0, 0};
      }
      return {read_status::zero_sectors, 0, zeros};
    }
  }
  const std::size_t want = read_size(reader);
  const bool fill = reads_in_blocks(*reader.input);
  std::size_t filled = 0;
  while (filled < want) {
    const ssize_t got =
        read(reader.input->fd, reader.block.data() + filled, static_cast<unsigned>(want - filled));
    if (got < 0 && errno == EINTR && fill) continue;
    if (got < 0 && errno == EINTR && filled == 0) return {read_status::interrupted, 0, 0};
    // Data read before a failure is listed; the failure shows on the next read.
    if (got < 0) reader.error = errno;
    if (got < 0 && filled == 0) return {read_status::failed, 0, 0};
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (!fill) break;
  }
  // A short read from a pipe or device is a sector of its own: the range counts it as one.
  reader.position += fill ? filled : (filled + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
  return filled == 0 ? read_result{read_status::end, 0, 0}
                     : read_result{read_status::data, filled, 0};
}

bool wait_for_input(const input_file& input, int milliseconds) {
  return wait_for_descriptor(input.fd, milliseconds);
}

bool wait_for_descriptor(int fd, int milliseconds) {
#ifdef _WIN32
  // No poll for pipes here: a read may always wait, so the listing is written out before each.
  (void)fd;
  return milliseconds != 0;
#else
  pollfd polled{fd, POLLIN, 0};
  const int ready = poll(&polled, 1, milliseconds);
  return ready > 0 || (ready < 0 && errno != EINTR);
#endif
}
