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

namespace {

#ifdef _WIN32
constexpr int INPUT_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// A terminal named as the input must not become the controlling terminal of a new session.
constexpr int INPUT_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY;
#endif

/// Standard input's own file when `name` is it: read on from where the typed names ended.
bool names_standard_input(const std::string& name) {
#ifdef _WIN32
  // No index to compare without opening; the name is opened as any other.
  (void)name;
  return false;
#else
  struct stat named {};
  struct stat standard_input {};
  return stat(name.c_str(), &named) == 0 && fstat(STDIN_FILENO, &standard_input) == 0 &&
         named.st_dev == standard_input.st_dev && named.st_ino == standard_input.st_ino &&
         (named.st_mode & S_IFMT) == (standard_input.st_mode & S_IFMT);
#endif
}

std::optional<std::uint64_t> size_of(const input_file& input) {
  if (input.identity.kind == file_kind::block_device) {
#ifdef BLKGETSIZE64
    std::uint64_t bytes = 0;
    if (ioctl(input.fd, BLKGETSIZE64, &bytes) == 0) return bytes;
#endif
    const off_t end = lseek(input.fd, 0, SEEK_END);
    if (end < 0 || lseek(input.fd, 0, SEEK_SET) < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
  }
  struct stat info {};
  // A size of 0 says nothing: /proc files are read, not measured.
  if (input.identity.kind != file_kind::regular || fstat(input.fd, &info) != 0 ||
      info.st_size <= 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return size > input.start ? size - input.start : 0;
}

}  // namespace

std::optional<input_file> open_input(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  input_file input{-1, {}, true, false, 0, std::nullopt};
  if (names_standard_input(name)) {
    input.fd = STDIN_FILENO;
    input.owned = false;
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    input.start = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  } else {
    input.fd = open(name.c_str(), INPUT_FLAGS);
    if (input.fd < 0) return std::nullopt;
  }
  const std::optional<file_identity> identity = identify(input.fd);
  // A directory cannot be listed; refusing it here leaves the output untouched.
  if (!identity || identity->kind == file_kind::directory) {
    close_input(input);
    return std::nullopt;
  }
  input.identity = *identity;
  input.size = size_of(input);
  input.seekable = input.size.has_value();
  return input;
}

void close_input(input_file& input) {
  if (input.owned && input.fd >= 0) close(input.fd);
  input.fd = -1;
}

bool reads_in_blocks(const input_file& input) {
  return input.seekable || input.identity.kind == file_kind::regular;
}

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

bool wait_for_input(const input_file& input, int milliseconds) {
#ifdef _WIN32
  // No poll for pipes here: a read may always wait, so the listing is written out before each.
  (void)input;
  return milliseconds != 0;
#else
  pollfd polled{input.fd, POLLIN, 0};
  const int ready = poll(&polled, 1, milliseconds);
  return ready > 0 || (ready < 0 && errno != EINTR);
#endif
}
