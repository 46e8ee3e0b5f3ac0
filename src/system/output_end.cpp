// The end of an output: its bytes flushed to storage, the device closed and the disks it held
// let go; and the words of each refusal.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>

#include "system/exclusive_hold.h"
#include "system/output.h"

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
    case opening::replaced:
      return "it was replaced while it was looked at";
    case opening::in_use:
      return "it is in use (mounted or held by the system)";
    case opening::others_link:
      return "it is another user's symbolic link in a shared folder";
    case opening::others_file:
      return "it is another user's file in a shared folder";
    case opening::disk_image:
    case opening::opened:
    case opening::failed:
      break;
  }
  return "";
}

int close_output(output_device& output) {
  int error = 0;
  if (output.fd >= 0 && !output.shares_standard_output) error = close(output.fd) == 0 ? 0 : errno;
  output.fd = -1;
  // Held until the bytes are on the disk and OUTPUT is closed: only then may it be mounted.
  release_holds(output.held);
  return error;
}
