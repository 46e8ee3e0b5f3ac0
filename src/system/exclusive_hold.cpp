#include "system/exclusive_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>

int hold_exclusively(const std::string& path, std::vector<int>& held) {
#ifdef __linux__
  const int fd = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  held.push_back(fd);
#else
  (void)path;
  (void)held;
#endif
  return 0;
}

namespace {

/// Holds the loop devices standing on `file`, and those standing on them, `depth` levels more.
int hold_loop_devices(const file_identity& file, std::size_t depth, std::vector<int>& held) {
  if (depth == 0) return 0;
  for (const std::string& device : loop_devices_backed_by(file)) {
    const int error = hold_exclusively(device, held);
    // A device detached since sysfs named it, or with no node in /dev, holds nothing.
    if (error == ENOENT || error == ENXIO) continue;
    if (error != 0) return error;
    const std::optional<file_identity> loop = identify(held.back());
    if (!loop) continue;
    if (const int deeper = hold_loop_devices(*loop, depth - 1, held); deeper != 0) return deeper;
  }
  return 0;
}

}  // namespace

int hold_for_restore(int fd, const file_identity& identity, bool held_by_open,
                     std::vector<int>& held) {
  if (identity.kind == file_kind::block_device && !held_by_open) {
    // Reached through a name the system made (/proc/self/fd/N, standard output): the same
    // open file, opened again exclusively.
    if (const int error = hold_exclusively("/proc/self/fd/" + std::to_string(fd), held)) {
      return error;
    }
  }
  return hold_loop_devices(identity, MAX_STACK_DEPTH, held);
}

void release_holds(std::vector<int>& held) {
  for (const int fd : held) close(fd);
  held.clear();
}
