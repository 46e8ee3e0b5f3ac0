// The floor for a pipe: copies FILE (or standard input, for "-") to standard output in 128 KiB
// pieces, having asked for a 1 MiB pipe on whichever of the two is a pipe, as tulvo does.
//
//   pipe_copy FILE|-
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int PIPE_SIZE = 1 << 20;
constexpr std::size_t PIECE = std::size_t{128} * 1024;

bool write_all(const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t put = write(STDOUT_FILENO, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pipe_copy FILE|-\n", stderr);
    return 2;
  }
  const bool from_standard_input = argv[1][0] == '-' && argv[1][1] == '\0';
  const int in = from_standard_input ? STDIN_FILENO : open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // Refused where the pipe is not one, or above pipe-max-size: the copy goes on regardless.
  fcntl(in, F_SETPIPE_SZ, PIPE_SIZE);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, PIPE_SIZE);
  std::vector<char> piece(PIECE);
  for (;;) {
    const ssize_t got = read(in, piece.data(), piece.size());
    if (got == 0) return 0;
    if (got < 0 || !write_all(piece.data(), static_cast<std::size_t>(got))) {
      std::perror("pipe_copy");
      return 1;
    }
  }
}
