#include "system/input.h"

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

#include "system/pipe_room.h"
#include "system/standard_streams.h"

namespace {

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

/// Opens `name`; with `no_wait`, a FIFO without a writer (or a line without carrier) opens at
/// once, and the descriptor reads blocking again afterwards.
int open_named(const std::string& name, bool no_wait) {
#ifdef _WIN32
  (void)no_wait;
  return open(name.c_str(), INPUT_FLAGS);
#else
  const int fd = open(name.c_str(), INPUT_FLAGS | (no_wait ? O_NONBLOCK : 0));
  if (fd >= 0 && no_wait) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
#endif
}

}  // namespace

input_opening open_input(const std::string& name, bool no_wait) {
  if (name.find('\0') != std::string::npos) return {std::nullopt, EINVAL};
  input_file input{-1, {}, true, false, 0, std::nullopt};
  if (names_standard_input(name)) {
    input.fd = STDIN_FILENO;
    input.owned = false;
#ifdef _WIN32
    _setmode(STDIN_FILENO, O_BINARY);
#endif
  } else {
    input.fd = open_named(name, no_wait);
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
  // Room in the pipe lets its writer run ahead instead of waiting every 64 KiB.
  if (input.identity.kind == file_kind::fifo) widen_pipe(input.fd);
  return {input, 0};
}

input_opening open_to_look_into(const std::string& path, bool through_link) {
  input_file file{-1, {}, true, false, 0, std::nullopt};
#ifdef _WIN32
  (void)through_link;
  file.fd = open(path.c_str(), INPUT_FLAGS);
#else
  file.fd = open(path.c_str(), INPUT_FLAGS | O_NONBLOCK | (through_link ? 0 : O_NOFOLLOW));
#endif
  if (file.fd < 0) return {std::nullopt, errno};
  const std::optional<file_identity> identity = identify(file.fd);
  if (!identity || identity->kind != file_kind::regular) {
    close_input(file);
    return {std::nullopt, 0};
  }
  file.identity = *identity;
  file.size = size_of(file);
  file.seekable = true;
  return {file, 0};
}

compared_opening open_compared(const std::string& name) {
  const auto comparable = [](bool regular, bool block) { return regular || block; };
#ifdef S_ISBLK
  constexpr bool HAS_BLOCK_DEVICES = true;
#else
  constexpr bool HAS_BLOCK_DEVICES = false;
#endif
  if (!names_standard_input(name) && name.find('\0') == std::string::npos) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return {std::nullopt, errno, false};
    bool block = false;
#ifdef S_ISBLK
    block = S_ISBLK(info.st_mode);
#endif
    if (!comparable(S_ISREG(info.st_mode), block)) return {std::nullopt, 0, true};
  }
  input_opening opened = open_input(name);
  if (!opened.input) return {std::nullopt, opened.error, opened.error == EISDIR};
  const file_kind kind = opened.input->identity.kind;
  // Checked again on what was opened: the name may have changed in between.
  if (!comparable(kind == file_kind::regular,
                  HAS_BLOCK_DEVICES && kind == file_kind::block_device)) {
    close_input(*opened.input);
    return {std::nullopt, 0, true};
  }
  return {opened.input, 0, false};
}

void close_input(input_file& input) {
  if (input.owned && input.fd >= 0) close(input.fd);
  input.fd = -1;
}

bool read_at(const input_file& input, std::uint64_t offset, unsigned char* out, std::size_t size,
             int& error) {
  error = 0;
  if (offset > SEEK_LIMIT - input.start || size > SEEK_LIMIT - input.start - offset) return false;
  std::uint64_t at = input.start + offset;
#ifdef _WIN32
  // No pread: a seek, then reads; the listing seeks to its first sector itself.
  if (lseek(input.fd, static_cast<off_t>(at), SEEK_SET) < 0) {
    error = errno;
    return false;
  }
#endif
  for (std::size_t done = 0; done < size;) {
#ifdef _WIN32
    const int got = read(input.fd, out + done, static_cast<unsigned>(size - done));
#else
    const ssize_t got = pread(input.fd, out + done, size - done, static_cast<off_t>(at));
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool reads_in_blocks(const input_file& input) {
  return input.seekable || input.identity.kind == file_kind::regular;
}

bool input_streams(const input_file& input) {
  return !reads_in_blocks(input);
}

bool past_known_end(const input_file& input, std::uint64_t sector, std::size_t sector_size) {
  if (sector <= 1) return false;
  if (sector - 1 > SEEK_LIMIT / sector_size) return true;
  const std::uint64_t offset = (sector - 1) * sector_size;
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

read_at_result read_at(const input_file& input, std::uint64_t offset, unsigned char* out,
                       std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = input.start + offset + done;
    if (at > SEEK_LIMIT) break;
#ifdef _WIN32
    const long got = lseek(input.fd, static_cast<off_t>(at), SEEK_SET) < 0
                         ? -1
                         : read(input.fd, out + done, static_cast<unsigned>(size - done));
#else
    const ssize_t got = pread(input.fd, out + done, size - done, static_cast<off_t>(at));
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {done, errno};
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return {done, 0};
}
