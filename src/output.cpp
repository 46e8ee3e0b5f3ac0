#include "output.h"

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
#include <optional>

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

output_device failed(opening outcome) {
  return {outcome, -1, false, {}};
}

}  // namespace

output_device open_output(const std::string& name, const file_identity& input, output_mode mode) {
  if (name.find('\0') != std::string::npos) return failed(opening::failed);
  const int fd = open(name.c_str(), open_flags(mode), 0666);
  if (fd < 0) return failed(opening::failed);
  const std::optional<file_identity> identity = identify(fd);
  if (!identity || writes_over(input, *identity)) {
    close(fd);
    return failed(identity ? opening::input_file : opening::failed);
  }
  const std::optional<file_identity> standard_output = identify(STDOUT_FILENO);
  if (standard_output && same_node(*identity, *standard_output)) {
    close(fd);
#ifdef _WIN32
    _setmode(STDOUT_FILENO, mode == output_mode::listing ? O_TEXT : O_BINARY);
#endif
    return {opening::opened, STDOUT_FILENO, true, *identity};
  }
  if (mode == output_mode::listing && identity->kind == file_kind::regular &&
      ftruncate(fd, 0) != 0) {
    close(fd);
    return failed(opening::failed);
  }
  return {opening::opened, fd, false, *identity};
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

int sync_output(const output_device& output) {
  if (output.fd < 0) return 0;
  const file_kind kind = output.identity.kind;
  if (kind != file_kind::regular && kind != file_kind::block_device) return 0;
  return sync_file(output.fd);
}

int close_output(output_device& output) {
  if (output.fd < 0 || output.shares_standard_output) return 0;
  const int closed = close(output.fd) == 0 ? 0 : errno;
  output.fd = -1;
  return closed;
}
