#include "system/file_sync.h"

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
