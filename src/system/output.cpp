#include "system/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <optional>

#include "system/pipe_room.h"
#include "system/standard_streams.h"

namespace {

int open_flags(output_mode mode) {
#ifdef _WIN32
  // A text-mode descriptor writes every LF as CR LF, as the platform's files have it.
  return O_WRONLY | O_CREAT | O_NOINHERIT | (mode == output_mode::listing ? O_TEXT : O_BINARY);
#else
  (void)mode;
  // A terminal or serial printer must not become the controlling terminal of a new session.
  return O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
#endif
}

output_device failed(opening outcome, int error = 0) {
  return {outcome, -1, false, {}, error};
}

/// A device that may be written: a pipe or FIFO gets room first.
output_device opened(int fd, bool shares_standard_output, const file_identity& identity) {
  // The listing stream's writes then pass into the pipe while its reader is still busy.
  if (identity.kind == file_kind::fifo) widen_pipe(fd);
  return {opening::opened, fd, shares_standard_output, identity, 0};
}

/// The refusals that hold for any device, however it was reached: writing over the input
/// comes first, then a listing onto a disk. none when the device may be written.
std::optional<opening> refusal(const file_identity& device, const file_identity& input,
                               output_mode mode, const file_identity* also) {
  if (writes_over(input, device)) return opening::input_file;
  if (also != nullptr && writes_over(*also, device)) return opening::input_file;
  if (mode == output_mode::listing && device.kind == file_kind::block_device) {
    return opening::block_device;
  }
  return std::nullopt;
}

/// The device is standard output's own open file: written through its descriptor.
output_device through_standard_output(const file_identity& identity, output_mode mode) {
#ifdef _WIN32
  _setmode(STDOUT_FILENO, mode == output_mode::listing ? O_TEXT : O_BINARY);
#else
  (void)mode;
#endif
  return opened(STDOUT_FILENO, true, identity);
}

output_device standard_output(const file_identity& input, output_mode mode,
                              const file_identity* also) {
  const std::optional<file_identity> identity = identify(STDOUT_FILENO);
  if (!identity) return failed(opening::failed, errno);
  if (const std::optional<opening> refused = refusal(*identity, input, mode, also)) {
    return failed(*refused);
  }
  return through_standard_output(*identity, mode);
}

#ifndef _WIN32
/// A block device named for a listing is refused without ever being opened for writing (udev
/// reads a disk's partition table again when a writer closes it); a read-only look tells
/// whether it is the input's. none when `name` is no block device.
std::optional<opening> block_device_refusal(const std::string& name, const file_identity& input,
                                            const file_identity* also) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return opening::block_device;
  const std::optional<file_identity> identity = identify(fd);
  close(fd);
  if (identity) return refusal(*identity, input, output_mode::listing, also);
  return opening::block_device;
}
#endif

}  // namespace

bool is_standard_output(const std::string& name) {
  if (names_standard_output(name)) return true;
#ifdef _WIN32
  return false;  // the open tells, by the file's index
#else
  struct stat named {};
  struct stat standard {};
  return stat(name.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
#endif
}

#ifndef _WIN32
namespace {

/// The size of the block device open on `fd`, where it can be told.
std::optional<std::uint64_t> block_device_size(int fd) {
#ifdef __linux__
  std::uint64_t bytes = 0;
  if (fd >= 0 && ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
#else
  (void)fd;
#endif
  return std::nullopt;
}

}  // namespace
#endif

output_outlook look_at_output(const std::string& name) {
  struct stat info {};
  if (is_standard_output(name)) {
    // Standard output on a disk takes each sector at its place, as the disk named does.
#ifndef _WIN32
    if (fstat(STDOUT_FILENO, &info) == 0 && S_ISBLK(info.st_mode)) {
      return {true, true, block_device_size(STDOUT_FILENO),
              logical_sector_size(STDOUT_FILENO, file_kind::block_device)};
    }
#endif
    return {true, false, std::nullopt, 0};
  }
  // A name that is not there yet becomes a regular file; one that cannot be looked at is
  // refused by the open that follows.
  if (stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return {false, true, std::nullopt, 0};
  }
#ifndef _WIN32
  if (S_ISBLK(info.st_mode)) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const std::optional<std::uint64_t> size = block_device_size(fd);
    const std::size_t sector_size = fd >= 0 ? logical_sector_size(fd, file_kind::block_device) : 0;
    if (fd >= 0) close(fd);
    return {false, true, size, sector_size};
  }
#endif
  return {false, false, std::nullopt, 0};
}

output_device no_output_device() {
  return failed(opening::failed);
}

output_device open_output(const std::string& name, const file_identity& input, output_mode mode,
                          const file_identity* also) {
  if (name.find('\0') != std::string::npos) return failed(opening::failed, EINVAL);
  if (names_standard_output(name)) return standard_output(input, mode, also);
#ifndef _WIN32
  if (mode == output_mode::listing) {
    if (const std::optional<opening> refused = block_device_refusal(name, input, also)) {
      return failed(*refused);
    }
  }
#endif
  const int fd = open(name.c_str(), open_flags(mode), 0666);
  if (fd < 0) return failed(opening::failed, errno);
  const std::optional<file_identity> identity = identify(fd);
  if (!identity) {
    const int error = errno;
    close(fd);
    return failed(opening::failed, error);
  }
  // Checked again on what was opened: the name may have changed in between.
  if (const std::optional<opening> refused = refusal(*identity, input, mode, also)) {
    close(fd);
    return failed(*refused);
  }
  const std::optional<file_identity> standard = identify(STDOUT_FILENO);
  if (standard && same_node(*identity, *standard)) {
    close(fd);
    return through_standard_output(*identity, mode);
  }
  if (mode == output_mode::listing && identity->kind == file_kind::regular) {
    // Emptying a file that is empty already is no change, but ext4 then flushes it at close
    // (auto_da_alloc) as it does for any file truncated to nothing: a new file would wait.
    struct stat info {};
    if (fstat(fd, &info) != 0 || (info.st_size != 0 && ftruncate(fd, 0) != 0)) {
      const int error = errno;
      close(fd);
      return failed(opening::failed, error);
    }
  }
  return opened(fd, false, *identity);
}

namespace {

#ifdef _WIN32

int sync_file(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) return EBADF;
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0) return 0;
  const DWORD error = GetLastError();
  // A device or filesystem that has nothing to flush says so; that is no lost data.
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? 0 : EIO;
}

#else

int sync_file(int fd) {
  for (;;) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    const int synced = fdatasync(fd);  // the data and the size; times need not reach the disk
#else
    const int synced = fsync(fd);
#endif
    if (synced == 0) return 0;
    // An interrupt is looked at by the caller once the data is on the disk.
    if (errno == EINTR) continue;
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    if (errno == EOPNOTSUPP) return 0;
#endif
    return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  }
}

#endif

}  // namespace

bool has_storage(const output_device& output) {
  const file_kind kind = output.identity.kind;
  return output.fd >= 0 && (kind == file_kind::regular || kind == file_kind::block_device);
}

int sync_output(const output_device& output) {
  return has_storage(output) ? sync_file(output.fd) : 0;
}

std::string_view refusal_reason(opening outcome) {
  switch (outcome) {
    case opening::input_file:
      return "it is the input file";
    case opening::block_device:
      return "it is a block device; --restore writes bytes to a disk";
    case opening::opened:
    case opening::failed:
      break;
  }
  return "";
}

int close_output(output_device& output) {
  if (output.fd < 0 || output.shares_standard_output) return 0;
  const int error = close(output.fd) == 0 ? 0 : errno;
  output.fd = -1;
  return error;
}
