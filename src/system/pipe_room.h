// Room in a pipe: a writer to a pipe of the default 64 KiB, or a reader of one, waits for the
// other side every 64 KiB; a pipe of 1 MiB lets both run on.
#pragma once

#include <cstddef>

/// The pipe size asked for.
inline constexpr std::size_t PIPE_ROOM = std::size_t{1} << 20;

/// Asks for a pipe of at least PIPE_ROOM on `fd`, a pipe or FIFO; a pipe that is larger already
/// stays as it is. Returns the pipe's size as it stands afterwards, 0 where it cannot be told
/// (Windows). A refusal (above /proc/sys/fs/pipe-max-size, say) leaves the pipe as it was.
std::size_t widen_pipe(int fd);
