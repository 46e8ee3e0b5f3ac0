// Lists FILE the plain way, for the command-line tests to compare against:
//
//   reference_lister FILE [--name NAME] [--lengths N,N,...] [--first N] [--squeeze] [--crlf]
//                         [--unreadable N[-M]]... [--cause TEXT]
//
// Sectors are 512 bytes, or the given lengths in turn (as short reads from a pipe deliver
// them); NAME is the name the headers show (FILE by default); --first numbers the first
// sector of FILE as N (a range's listing); --squeeze gives a run of sectors that repeat the
// one before them a single line; --crlf writes every LF as CR LF, as a text stream on
// Windows does. --unreadable gives sectors N to M (numbered as listed) one page that says they
// could not be read for TEXT ("Input/output error" by default), with the header of sector N and
// its length in FILE, as --keep-going lists them; such a page is never part of a run of repeats.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference_page.h"

namespace {

struct options {
  std::string name;
  std::vector<std::size_t> lengths;
  std::uint64_t first = 1;
  bool squeeze = false;
  bool crlf = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
  std::string cause = "Input/output error";
};

void put(const std::string& text, bool crlf) {
  for (const char c : text) {
    if (crlf && c == '\n') std::putchar('\r');
    std::putchar(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  options o;
  o.name = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--crlf") {
      o.crlf = true;
    } else if (option == "--squeeze") {
      o.squeeze = true;
    } else if (option == "--name" && i + 1 < argc) {
      o.name = argv[++i];
    } else if (option == "--first" && i + 1 < argc) {
      o.first = std::strtoull(argv[++i], nullptr, 10);
    } else if (option == "--unreadable" && i + 1 < argc) {
      char* rest = nullptr;
      const std::uint64_t first = std::strtoull(argv[++i], &rest, 10);
      o.unreadable.emplace_back(first, *rest == '-' ? std::strtoull(rest + 1, nullptr, 10) : first);
    } else if (option == "--cause" && i + 1 < argc) {
      o.cause = argv[++i];
    } else if (option == "--lengths" && i + 1 < argc) {
      for (char* next = argv[++i]; *next != '\0';) {
        o.lengths.push_back(std::strtoul(next, &next, 10));
        if (*next == ',') ++next;
      }
    } else {
      return 2;
    }
  }
  std::FILE* input = std::fopen(argv[1], "rb");
  if (input == nullptr) return 2;
  std::string previous;  // the last sector given a page, while squeezing
  std::uint64_t previous_number = 0;
  std::uint64_t repeats = 0;
  std::string held;  // its page, without the form feed
  const auto end_held = [&] {
    if (held.empty()) return;
    if (repeats > 0)
      held +=
          reference_repeat_line(previous_number + 1, previous_number + repeats, previous_number);
    put(held + '\f', o.crlf);
    held.clear();
  };
  unsigned char sector[512];
  std::size_t read = 0;
  std::size_t count = 0;
  for (std::uint64_t number = o.first;
       (count = std::fread(sector, 1, read < o.lengths.size() ? o.lengths[read] : 512, input)) > 0;
       ++number, ++read) {
    std::string page = reference_page(o.name, number, sector, count);
    const auto bad = std::find_if(o.unreadable.begin(), o.unreadable.end(), [&](const auto& run) {
      return run.first <= number && number <= run.second;
    });
    if (bad != o.unreadable.end()) {
      if (number != bad->first) continue;
      end_held();
      previous.clear();
      put(reference_header(o.name, number, count) +
              reference_unreadable_line(bad->first, bad->second, o.cause) + '\f',
          o.crlf);
      continue;
    }
    if (!o.squeeze) {
      put(page, o.crlf);
      continue;
    }
    const std::string bytes(reinterpret_cast<const char*>(sector), count);
    if (!held.empty() && bytes == previous) {
      ++repeats;
      continue;
    }
    end_held();
    page.pop_back();
    held = page;
    previous = bytes;
    previous_number = number;
    repeats = 0;
  }
  end_held();
  return std::ferror(input) || std::fflush(stdout) != 0 ? 2 : 0;
}
