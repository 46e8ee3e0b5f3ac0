// Lists FILE the plain way, for the command-line tests to compare against:
//
//   reference_lister FILE [--name NAME] [--sector-size N] [--lengths N,N,...] [--first N]
//                         [--squeeze] [--crlf]
//                         [--unreadable N[-M]]... [--cause TEXT]
//                         [--find HEX | --find-text TEXT] [--last N]
//                         [--compare OTHER [--other-name NAME] [--other-unreadable N]...]
//
// Sectors are 512 bytes (N with --sector-size, up to 65536), or the given lengths in turn (as short
// reads from a pipe deliver them); NAME is the name the headers show (FILE by default); --first
// numbers the first sector of FILE as N (a range's listing); --squeeze gives a run of sectors that
// repeat the one before them a single line; --crlf writes every LF as CR LF, as a text stream on
// Windows does. --unreadable gives sectors N to M (numbered as listed) one page that says they
// could not be read for TEXT ("Input/output error" by default), with the header of sector N and
// its length in FILE, as --keep-going lists them; such a page is never part of a run of repeats.
//
// --find lists only the sectors in which the pattern (hex pairs, "??" for any byte, spaces
// between) starts, each with its "Found at" line; the byte offsets count from sector 1 (so from
// (N-1) times the sector size with --first N). Sectors past --last N are not listed, but a match
// that starts before them may run on into their bytes (a file's range). No match includes an
// unreadable sector's bytes. --compare lists only the sectors that differ from OTHER's bytes at
// the same offset (the bytes before them, short sectors too, from (N-1) times the sector size
// with --first N), with the "Differs from" line naming NAME (OTHER by default); --other-unreadable
// N says OTHER's sector N could not be read (for the cause). Nothing else is printed.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/reference_page.h"

namespace {

struct options {
  std::string name;
  std::size_t sector_size = 512;
  std::vector<std::size_t> lengths;
  std::uint64_t first = 1;
  bool squeeze = false;
  bool crlf = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
  std::string cause = "Input/output error";
  std::vector<int> pattern;  // -1 for any byte
  std::uint64_t last = UINT64_MAX;
  std::string other;
  std::string other_name;
  std::vector<std::uint64_t> other_unreadable;
};

void put(const std::string& text, bool crlf);

bool unreadable(const options& o, std::uint64_t number) {
  return std::any_of(o.unreadable.begin(), o.unreadable.end(),
                     [&](const auto& run) { return run.first <= number && number <= run.second; });
}

std::vector<int> hex_pattern(std::string_view text) {
  std::vector<int> pattern;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::string pair(text.substr(i, 2));
    pattern.push_back(pair == "??" ? -1
                                   : static_cast<int>(std::strtoul(pair.c_str(), nullptr, 16)));
    i += 2;
  }
  return pattern;
}

// The sectors as the input gives them: lengths, numbers, and their bytes in one string.
struct sector_span {
  std::uint64_t number;
  std::size_t at;
  std::size_t count;
};

int filtered(const options& o, const std::string& bytes, const std::vector<sector_span>& sectors) {
  // Under --compare a page shows OTHER's bytes where they differ, OTHER's own held ones.
  const auto put_page = [&](const sector_span& s, const std::string& line,
                            const unsigned char* other_bytes = nullptr, std::size_t held = 0) {
    std::string page = reference_page(o.name, s.number,
                                      reinterpret_cast<const unsigned char*>(bytes.data()) + s.at,
                                      s.count, o.sector_size, other_bytes, held);
    page.pop_back();
    put(page + line + '\f', o.crlf);
  };
  std::vector<bool> bad(bytes.size(), false);
  for (const sector_span& s : sectors) {
    if (unreadable(o, s.number)) std::fill_n(bad.begin() + static_cast<long>(s.at), s.count, true);
  }
  std::string other;
  if (!o.other.empty()) {
    std::FILE* f = std::fopen(o.other.c_str(), "rb");
    if (f == nullptr) return 2;
    for (int c; (c = std::fgetc(f)) != EOF;) other += static_cast<char>(c);
    std::fclose(f);
  }
  for (std::size_t index = 0; index < sectors.size(); ++index) {
    const sector_span& s = sectors[index];
    if (s.number > o.last) break;
    if (unreadable(o, s.number)) {
      if (s.number == o.unreadable[0].first || !unreadable(o, s.number - 1)) {
        const auto run = std::find_if(o.unreadable.begin(), o.unreadable.end(), [&](const auto& r) {
          return r.first <= s.number && s.number <= r.second;
        });
        put(reference_header(o.name, s.number, s.count, o.sector_size) +
                reference_unreadable_line(s.number, run->second, o.cause) + '\f',
            o.crlf);
      }
      continue;
    }
    if (!o.pattern.empty()) {
      std::uint64_t matches = 0;
      std::size_t first = 0;
      for (std::size_t p = s.at; p < s.at + s.count; ++p) {
        if (p + o.pattern.size() > bytes.size()) break;
        bool match = true;
        for (std::size_t k = 0; k < o.pattern.size() && match; ++k) {
          match = !bad[p + k] &&
                  (o.pattern[k] < 0 || static_cast<unsigned char>(bytes[p + k]) == o.pattern[k]);
        }
        if (match && matches++ == 0) first = p;
      }
      const std::uint64_t base = (o.first - 1) * o.sector_size;
      if (matches > 0) put_page(s, reference_found_line(first - s.at, base + first, matches - 1));
      continue;
    }
    const std::string& name = o.other_name.empty() ? o.other : o.other_name;
    char line[512];
    if (std::find(o.other_unreadable.begin(), o.other_unreadable.end(), s.number) !=
        o.other_unreadable.end()) {
      std::snprintf(line, sizeof line,
                    "\n Sector %" PRIu64 " (%" PRIx64 "h) of %s could not be read: %s\r\n",
                    s.number, s.number, name.c_str(), o.cause.c_str());
      put_page(s, line);
      continue;
    }
    // OTHER's bytes at FILE's own offset: short reads from a pipe stand back to back.
    const std::size_t offset = (o.first - 1) * o.sector_size + s.at;
    const std::size_t held = other.size() > offset ? other.size() - offset : 0;
    const auto* other_bytes =
        reinterpret_cast<const unsigned char*>(other.data()) + std::min(offset, other.size());
    if (held < s.count) {
      std::snprintf(line, sizeof line,
                    "\n Differs from %s, which ends at offset %zx of this sector\r\n", name.c_str(),
                    held);
      // OTHER ends before the page does: its lines show "--" from there on.
      put_page(s, line, other_bytes, held);
      continue;
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < s.count; ++i) {
      if (bytes[s.at + i] != other[offset + i] && differing++ == 0) first = i;
    }
    if (differing == 0) continue;
    std::snprintf(line, sizeof line, "\n Differs from %s in %zu %s, first at offset %zx\r\n",
                  name.c_str(), differing, differing == 1 ? "byte" : "bytes", first);
    put_page(s, line, other_bytes, held);
  }
  return std::fflush(stdout) != 0 ? 2 : 0;
}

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
    } else if (option == "--sector-size" && i + 1 < argc) {
      o.sector_size = std::strtoul(argv[++i], nullptr, 10);
      if (o.sector_size == 0 || o.sector_size > 65536) return 2;
    } else if (option == "--first" && i + 1 < argc) {
      o.first = std::strtoull(argv[++i], nullptr, 10);
    } else if (option == "--unreadable" && i + 1 < argc) {
      char* rest = nullptr;
      const std::uint64_t first = std::strtoull(argv[++i], &rest, 10);
      o.unreadable.emplace_back(first, *rest == '-' ? std::strtoull(rest + 1, nullptr, 10) : first);
    } else if (option == "--cause" && i + 1 < argc) {
      o.cause = argv[++i];
    } else if (option == "--find" && i + 1 < argc) {
      o.pattern = hex_pattern(argv[++i]);
    } else if (option == "--find-text" && i + 1 < argc) {
      for (const char c : std::string_view(argv[++i]))
        o.pattern.push_back(static_cast<unsigned char>(c));
    } else if (option == "--last" && i + 1 < argc) {
      o.last = std::strtoull(argv[++i], nullptr, 10);
    } else if (option == "--compare" && i + 1 < argc) {
      o.other = argv[++i];
    } else if (option == "--other-name" && i + 1 < argc) {
      o.other_name = argv[++i];
    } else if (option == "--other-unreadable" && i + 1 < argc) {
      o.other_unreadable.push_back(std::strtoull(argv[++i], nullptr, 10));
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
  if (!o.pattern.empty() || !o.other.empty()) {
    std::string bytes;
    std::vector<sector_span> sectors;
    std::vector<char> piece(65536);
    for (std::size_t count = 0, read = 0;
         (count = std::fread(piece.data(), 1,
                             std::min<std::size_t>(
                                 read < o.lengths.size() ? o.lengths[read] : o.sector_size, 65536),
                             input)) > 0;
         ++read) {
      sectors.push_back({o.first + read, bytes.size(), count});
      bytes.append(piece.data(), count);
    }
    std::fclose(input);
    return filtered(o, bytes, sectors);
  }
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
  std::vector<unsigned char> sector(65536);
  std::size_t read = 0;
  std::size_t count = 0;
  const auto length_of = [&o](std::size_t n) {
    return std::min<std::size_t>(n < o.lengths.size() ? o.lengths[n] : o.sector_size, 65536);
  };
  for (std::uint64_t number = o.first;
       (count = std::fread(sector.data(), 1, length_of(read), input)) > 0; ++number, ++read) {
    std::string page = reference_page(o.name, number, sector.data(), count, o.sector_size);
    const auto bad = std::find_if(o.unreadable.begin(), o.unreadable.end(), [&](const auto& run) {
      return run.first <= number && number <= run.second;
    });
    if (bad != o.unreadable.end()) {
      if (number != bad->first) continue;
      end_held();
      previous.clear();
      put(reference_header(o.name, number, count, o.sector_size) +
              reference_unreadable_line(bad->first, bad->second, o.cause) + '\f',
          o.crlf);
      continue;
    }
    if (!o.squeeze) {
      put(page, o.crlf);
      continue;
    }
    const std::string bytes(reinterpret_cast<const char*>(sector.data()), count);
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
