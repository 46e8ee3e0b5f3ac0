#include "output.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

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

bool close_output(output_device& output) {
  if (output.fd < 0 || output.shares_standard_output) return true;
  const bool closed = close(output.fd) == 0;
  output.fd = -1;
  return closed;
}
