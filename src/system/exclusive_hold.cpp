#include "system/exclusive_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

int hold_loop_devices(const file_identity& file, std::vector<int>& held) {
  for (const std::string& device : loop_devices_backed_by(file)) {
    const int error = hold_exclusively(device, held);
    // A device detached since sysfs named it, or with no node in /dev, holds nothing.
    if (error != 0 && error != ENOENT && error != ENXIO) return error;
  }
  return 0;
}

void release_holds(std::vector<int>& held) {
  for (const int fd : held) close(fd);
  held.clear();
}
