// Lists FILE the plain way (one read of 512 bytes per sector) for the command-line tests to
// compare against: reference_lister FILE [NAME] [--crlf]. NAME is the name shown in the
// headers (FILE by default); --crlf writes every LF as CR LF, as a text stream on Windows does.
#include <cstdio>
#include <cstring>
#include <string>

#include "reference_page.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool crlf = argc > 2 && std::strcmp(argv[argc - 1], "--crlf") == 0;
  const std::string name = argc > 2 && std::strcmp(argv[2], "--crlf") != 0 ? argv[2] : argv[1];
  std::FILE* input = std::fopen(argv[1], "rb");
  if (input == nullptr) return 2;
  unsigned char sector[512];
  std::uint64_t number = 0;
  std::size_t count = 0;
  while ((count = std::fread(sector, 1, sizeof sector, input)) > 0) {
    for (const char c : reference_page(name, ++number, sector, count)) {
      if (crlf && c == '\n') std::putchar('\r');
      std::putchar(c);
    }
  }
  return std::ferror(input) || std::fflush(stdout) != 0 ? 2 : 0;
}
