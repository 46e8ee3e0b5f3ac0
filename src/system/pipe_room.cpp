/*
 * Reads a pipe's capacity and raises it only when it is below PIPE_ROOM.
 */
#include "system/pipe_room.h"

#include <fcntl.h>

#include <climits>

std::size_t widen_pipe(int fd) {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  const int size = fcntl(fd, F_GETPIPE_SZ);
  if (size < 0) return 0;
  static_assert(PIPE_ROOM <= INT_MAX, "fcntl takes the size as an int");
  // F_SETPIPE_SZ can also shrink a pipe, so a larger one returns here.
  if (static_cast<std::size_t>(size) >= PIPE_ROOM) return static_cast<std::size_t>(size);
  const int widened = fcntl(fd, F_SETPIPE_SZ, static_cast<int>(PIPE_ROOM));
  // A refused request gives -1, so the old size is returned.
  return static_cast<std::size_t>(widened > size ? widened : size);
#else
  (void)fd;
  return 0;
#endif
}
