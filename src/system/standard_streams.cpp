#include "system/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

/// The names of one standard stream besides "-". Windows has none of these paths.
#ifdef _WIN32
constexpr std::array<std::string_view, 0> STANDARD_INPUT_PATHS{};
constexpr std::array<std::string_view, 0> STANDARD_OUTPUT_PATHS{};
#else
constexpr std::array<std::string_view, 3> STANDARD_INPUT_PATHS{"/dev/stdin", "/dev/fd/0",
                                                               "/proc/self/fd/0"};
constexpr std::array<std::string_view, 3> STANDARD_OUTPUT_PATHS{"/dev/stdout", "/dev/fd/1",
                                                                "/proc/self/fd/1"};
#endif

template <typename Paths>
bool is_one_of(std::string_view name, const Paths& paths) {
  return name == "-" || std::find(paths.begin(), paths.end(), name) != paths.end();
}

}  // namespace

bool names_standard_input(std::string_view name) {
  return is_one_of(name, STANDARD_INPUT_PATHS);
}

bool names_standard_output(std::string_view name) {
  return is_one_of(name, STANDARD_OUTPUT_PATHS);
}

bool reserve_standard_descriptors() {
#ifdef _WIN32
  return true;  // the C library there gives every program its three streams
#else
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself: every one below it is open by now.
    const int reserved = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (reserved != fd) {
      if (reserved >= 0) close(reserved);
      return false;
    }
  }
  return true;
#endif
}
