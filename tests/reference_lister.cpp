// Lists FILE the plain way, for the command-line tests to compare against:
//
//   reference_lister FILE [--name NAME] [--lengths N,N,...] [--crlf]
//
// Sectors are 512 bytes, or the given lengths in turn (as short reads from a pipe deliver
// them); NAME is the name the headers show (FILE by default); --crlf writes every LF as
// CR LF, as a text stream on Windows does.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference_page.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string name = argv[1];
  std::vector<std::size_t> lengths;
  bool crlf = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--crlf") {
      crlf = true;
    } else if (option == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (option == "--lengths" && i + 1 < argc) {
      for (char* next = argv[++i]; *next != '\0';) {
        lengths.push_back(std::strtoul(next, &next, 10));
        if (*next == ',') ++next;
      }
    } else {
      return 2;
    }
  }
  std::FILE* input = std::fopen(argv[1], "rb");
  if (input == nullptr) return 2;
  unsigned char sector[512];
  std::uint64_t number = 0;
  std::size_t count = 0;
  while ((count = std::fread(sector, 1, number < lengths.size() ? lengths[number] : 512, input)) >
         0) {
    for (const char c : reference_page(name, ++number, sector, count)) {
      if (crlf && c == '\n') std::putchar('\r');
      std::putchar(c);
    }
  }
  return std::ferror(input) || std::fflush(stdout) != 0 ? 2 : 0;
}
