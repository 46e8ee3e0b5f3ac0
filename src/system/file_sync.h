// Bytes written to a file made to reach its storage.
#pragma once

/// Flushes `fd`'s data (and its size) to storage, and waits: 0, or the errno of the failure.
/// A device or filesystem that has nothing to flush is no failure.
int sync_file(int fd);
