// What OUTPUT is, told from its name before it is opened for writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "system/output.h"
#include "system/standard_streams.h"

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
