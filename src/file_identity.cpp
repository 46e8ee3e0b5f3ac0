#include "file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#else
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace {

file_kind kind_of(const struct stat& info, int fd) {
  if (S_ISREG(info.st_mode)) return file_kind::regular;
  if (S_ISDIR(info.st_mode)) return file_kind::directory;
  if (S_ISFIFO(info.st_mode)) return file_kind::fifo;
#ifndef _WIN32
  if (S_ISBLK(info.st_mode)) return file_kind::block_device;
#endif
  if (S_ISCHR(info.st_mode)) {
    return is_terminal(fd) ? file_kind::terminal : file_kind::character_device;
  }
  return file_kind::other;
}

#ifdef _WIN32

/// The volume serial number and file index of a file. A standard handle that was opened for
/// writing only may not answer GetFileInformationByHandle; its file ID needs no access right.
bool add_file_index(int fd, file_identity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION about{};
  if (GetFileInformationByHandle(handle, &about) != 0) {
    identity.volume = about.dwVolumeSerialNumber;
    identity.index = std::uint64_t{about.nFileIndexHigh} << 32 | about.nFileIndexLow;
    return true;
  }
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0) return false;
  // The same numbers as above where the file system has 64-bit indexes (NTFS, FAT): the low
  // 32 bits of the serial number, the ID's upper half zero.
  identity.volume = id.VolumeSerialNumber & 0xffffffffU;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, id.FileId.Identifier, sizeof low);
  std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
  identity.index = low ^ high;
  return true;
}

#else

/// The disk a partition belongs to, as sysfs shows it: /sys/dev/block/M:m/partition exists and
/// the folder above is the disk, whose "dev" file holds its number.
std::uint64_t whole_disk_of(dev_t device) {
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  struct stat ignored {};
  if (stat((base + "/partition").c_str(), &ignored) != 0) return device;
  std::FILE* file = std::fopen((base + "/../dev").c_str(), "r");
  if (file == nullptr) return device;
  char text[32] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  char* minor_text = nullptr;
  const unsigned long disk_major = std::strtoul(text, &minor_text, 10);
  if (!read || *minor_text != ':') return device;
  const unsigned long disk_minor = std::strtoul(minor_text + 1, nullptr, 10);
  return makedev(disk_major, disk_minor);
}

void add_block_device(int fd, const struct stat& info, file_identity& identity) {
  identity.device = info.st_rdev;
  identity.whole_disk = whole_disk_of(info.st_rdev);
  loop_info64 loop{};
  if (ioctl(fd, LOOP_GET_STATUS64, &loop) == 0) {
    identity.has_backing_file = true;
    identity.backing_volume = loop.lo_device;
    identity.backing_index = loop.lo_inode;
  }
}

#endif

}  // namespace

bool is_terminal(int fd) {
#ifdef _WIN32
  // Every character device passes _isatty there; only the console has a console mode.
  DWORD mode = 0;
  return _isatty(fd) != 0 &&
         GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
#else
  return isatty(fd) != 0;
#endif
}

std::optional<file_identity> identify(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  file_identity identity{kind_of(info, fd),
                         static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino),
                         0,
                         0,
                         false,
                         0,
                         0};
#ifdef _WIN32
  // The C library's st_ino is always 0 here; the file index is what names a file.
  identity.volume = identity.index = 0;
  if (identity.kind == file_kind::regular && !add_file_index(fd, identity)) {
    errno = EBADF;
    return std::nullopt;
  }
#else
  // A terminal's number tells whether the listing goes to the terminal standard error is.
  if (S_ISCHR(info.st_mode)) identity.device = info.st_rdev;
  if (identity.kind == file_kind::block_device) add_block_device(fd, info, identity);
#endif
  return identity;
}

bool same_node(const file_identity& a, const file_identity& b) {
#ifdef _WIN32
  // Only files have an index to compare. A standard handle may not tell its volume (0): the
  // index alone decides then, which may refuse a file of another volume but never misses one.
  const bool comparable = a.kind == file_kind::regular && b.kind == file_kind::regular;
  const bool same_volume = a.volume == b.volume || a.volume == 0 || b.volume == 0;
#else
  const bool comparable = a.kind == b.kind;
  const bool same_volume = a.volume == b.volume;
#endif
  return comparable && same_volume && a.index == b.index;
}

namespace {

bool is_file_of(const file_identity& file, const file_identity& loop) {
  return file.kind == file_kind::regular && loop.has_backing_file &&
         loop.backing_volume == file.volume && loop.backing_index == file.index;
}

bool overlapping_devices(const file_identity& a, const file_identity& b) {
  if (a.kind != file_kind::block_device || b.kind != file_kind::block_device) return false;
  if (a.device == b.device) return true;
  // A partition and its own disk overlap; two partitions of one disk do not.
  if (a.device == b.whole_disk || b.device == a.whole_disk) return true;
  // Partitions of a loop device name its file as well, yet two of them do not overlap.
  if (a.whole_disk == b.whole_disk) return false;
  return a.has_backing_file && b.has_backing_file && a.backing_volume == b.backing_volume &&
         a.backing_index == b.backing_index;
}

}  // namespace

bool writes_over(const file_identity& input, const file_identity& output) {
  const bool stored = input.kind == file_kind::regular || input.kind == file_kind::fifo;
  if (stored && same_node(input, output)) return true;
  return is_file_of(input, output) || is_file_of(output, input) ||
         overlapping_devices(input, output);
}
