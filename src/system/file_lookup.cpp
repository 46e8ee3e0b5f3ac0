// identify(): what the system says an open file is. On Linux a block device is followed down
// its stack through sysfs: a loop device's disk names its backing file in
// /sys/dev/block/M:m/loop/backing_file, and where that is a block device (a loop device, a
// partition) its own disk is looked at in turn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "system/file_identity.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <winioctl.h>
#include <cerrno>
#include <cstring>
#else
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string sysfs_folder(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

/// The first line of a sysfs file, without its line end; none when it cannot be read. Paths
/// there are at most a page long.
std::optional<std::string> first_line(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return std::nullopt;
  std::string text(4096 + 2, '\0');
  const bool read = std::fgets(text.data(), static_cast<int>(text.size()), file) != nullptr;
  std::fclose(file);
  if (!read) return std::nullopt;
  text.resize(text.find('\0'));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

/// The disk a partition belongs to, as sysfs shows it: /sys/dev/block/M:m/partition exists and
/// the folder above is the disk, whose "dev" file holds its number.
std::uint64_t whole_disk_of(dev_t device) {
  const std::string base = sysfs_folder(device);
  struct stat ignored {};
  if (stat((base + "/partition").c_str(), &ignored) != 0) return device;
  const std::optional<std::string> text = first_line(base + "/../dev");
  if (!text) return device;
  char* minor_text = nullptr;
  const unsigned long disk_major = std::strtoul(text->c_str(), &minor_text, 10);
  if (*minor_text != ':') return device;
  const unsigned long disk_minor = std::strtoul(minor_text + 1, nullptr, 10);
  return makedev(disk_major, disk_minor);
}

/// What lies behind loop disk `disk`, by the path sysfs gives; none for a disk that is no loop
/// device, or whose file is gone or out of sight.
std::optional<struct stat> backing_of(std::uint64_t disk) {
  const std::optional<std::string> path =
      first_line(sysfs_folder(static_cast<dev_t>(disk)) + "/loop/backing_file");
  struct stat info {};
  if (!path || path->empty() || stat(path->c_str(), &info) != 0) return std::nullopt;
  return info;
}

/// Follows the stack down from the device's disk: each backing block device is a layer, and
/// a backing file ends the stack. The device's own loop status names the first backing node
/// for certain, so a path that names another node (renamed since) is not followed.
void follow_stack(file_identity& identity) {
  std::uint64_t disk = identity.whole_disk;
  for (bool top = true;; top = false) {
    const std::optional<struct stat> behind = backing_of(disk);
    if (!behind) return;
    const bool named_node = static_cast<std::uint64_t>(behind->st_dev) == identity.backing_volume &&
                            static_cast<std::uint64_t>(behind->st_ino) == identity.backing_index;
    if (top && (!identity.has_backing_file || !named_node)) return;
    if (S_ISREG(behind->st_mode)) {
      identity.has_backing_file = true;
      identity.backing_volume = static_cast<std::uint64_t>(behind->st_dev);
      identity.backing_index = static_cast<std::uint64_t>(behind->st_ino);
      return;
    }
    if (!S_ISBLK(behind->st_mode)) return;
    if (identity.depth == MAX_STACK_DEPTH) {
      identity.deeper = true;
      return;
    }
    // What is behind the block device is known once its own disk has been looked at.
    identity.has_backing_file = false;
    disk = whole_disk_of(behind->st_rdev);
    identity.beneath[identity.depth++] = {static_cast<std::uint64_t>(behind->st_rdev), disk};
  }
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
  follow_stack(identity);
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
  file_identity identity{};
  identity.kind = kind_of(info, fd);
#ifdef _WIN32
  // The C library's st_ino is always 0 here; the file index is what names a file.
  if (identity.kind == file_kind::regular && !add_file_index(fd, identity)) {
    errno = EBADF;
    return std::nullopt;
  }
#else
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  // A terminal's number tells whether the listing goes to the terminal standard error is.
  if (S_ISCHR(info.st_mode)) identity.device = info.st_rdev;
  if (identity.kind == file_kind::block_device) add_block_device(fd, info, identity);
#endif
  return identity;
}

std::size_t logical_sector_size(int fd, file_kind kind) {
#ifdef _WIN32
  // A disk opened by its device name tells its geometry; anything else does not.
  if (kind == file_kind::regular || kind == file_kind::directory) return 0;
  DISK_GEOMETRY geometry{};
  DWORD returned = 0;
  if (DeviceIoControl(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), IOCTL_DISK_GET_DRIVE_GEOMETRY,
                      nullptr, 0, &geometry, sizeof geometry, &returned, nullptr) == 0) {
    return 0;
  }
  return geometry.BytesPerSector;
#else
  int size = 0;
  if (kind != file_kind::block_device || ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return 0;
  return static_cast<std::size_t>(size);
#endif
}

#ifndef _WIN32
namespace {

/// True when `kernel`, a device number as the loop driver gives it (lo_device), is `number`.
bool same_device_number(std::uint64_t kernel, std::uint64_t number) {
  const auto kernel_major = static_cast<unsigned>((kernel & 0xfff00U) >> 8U);
  const auto kernel_minor = static_cast<unsigned>((kernel & 0xffU) | ((kernel >> 12U) & 0xfff00U));
  const auto device = static_cast<dev_t>(number);
  return kernel_major == major(device) && kernel_minor == minor(device);
}

/// True when loop device `name` (a name in /sys/block) stands on `file`: a regular file, told
/// by the loop driver's own record of its volume and index, which holds whatever became of the
/// file's name (removed, or seen from another mount namespace); or a block device, by the disk
/// of the device its backing path names.
bool stands_on(const std::string& name, const file_identity& file) {
  const std::optional<std::string> path = first_line("/sys/block/" + name + "/loop/backing_file");
  if (!path) return false;  // not attached
  if (file.kind == file_kind::regular) {
    const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    loop_info64 loop{};
    const bool told = ioctl(fd, LOOP_GET_STATUS64, &loop) == 0;
    close(fd);
    return told && loop.lo_inode == file.index && same_device_number(loop.lo_device, file.volume);
  }
  struct stat behind {};
  return !path->empty() && stat(path->c_str(), &behind) == 0 && S_ISBLK(behind.st_mode) &&
         whole_disk_of(behind.st_rdev) == file.whole_disk;
}

}  // namespace
#endif

std::vector<std::string> loop_devices_backed_by(const file_identity& file) {
  std::vector<std::string> devices;
#ifndef _WIN32
  if (file.kind != file_kind::regular && file.kind != file_kind::block_device) return devices;
  DIR* folder = opendir("/sys/block");
  if (folder == nullptr) return devices;
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "loop", 4) != 0) continue;
    if (stands_on(entry->d_name, file)) devices.push_back(std::string("/dev/") + entry->d_name);
  }
  closedir(folder);
#else
  (void)file;
#endif
  return devices;
}
