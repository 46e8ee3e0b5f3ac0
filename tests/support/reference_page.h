// A deliberately plain page renderer, one snprintf per field exactly as the format reads, for
// checking the fast renderers against. It shares no code with them.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

/// A page's header, up to and including the CR LF LF after it; a sector size other than 512
/// is named after the length.
inline std::string reference_header(std::string_view name, std::uint64_t sector, std::size_t count,
                                    std::size_t sector_size = 512) {
  std::string header = "\r\n\n File: ";
  header += name;
  if (name.size() < 32) header.append(32 - name.size(), ' ');
  char field[128];
  std::snprintf(field, sizeof field, "  Sector: %4" PRIu64 " (%" PRIx64 "h)  ", sector, sector);
  header += field;
  std::snprintf(field, sizeof field, "Length: %3zu (%zxh)", count, count);
  header += field;
  if (sector_size != 512) {
    std::snprintf(field, sizeof field, "  Sector size: %zu (%zxh)", sector_size, sector_size);
    header += field;
  }
  return header + "\r\n\n";
}

/// The line under a dump line at `off` that shows OTHER's bytes (`held` of them at the page's
/// place) where they differ: "--" past OTHER's end, blanks where equal. Empty where none differs.
inline std::string reference_other_line(const unsigned char* bytes, std::size_t count,
                                        std::size_t off, const unsigned char* other,
                                        std::size_t held) {
  std::string cells;
  std::string shown;
  bool any = false;
  char field[16];
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t at = off + i;
    if (at >= count) {
      cells += "   ";
      continue;
    }
    if (at >= held) {
      std::snprintf(field, sizeof field, "--%c", i == 7 ? '-' : ' ');
      shown += ' ';
      any = true;
    } else if (bytes[at] != other[at]) {
      std::snprintf(field, sizeof field, "%02x%c", other[at], i == 7 ? '-' : ' ');
      shown += other[at] >= 0x20 && other[at] <= 0x7e ? static_cast<char>(other[at]) : '.';
      any = true;
    } else {
      std::snprintf(field, sizeof field, "   ");
      shown += ' ';
    }
    cells += field;
  }
  if (!any) return "";
  return std::string(off < 0x1000 ? " was  * " : "  was  * ") + cells + "*    *" + shown + "*\r\n";
}

inline std::string reference_page(std::string_view name, std::uint64_t sector,
                                  const unsigned char* bytes, std::size_t count,
                                  std::size_t sector_size = 512,
                                  const unsigned char* other = nullptr, std::size_t held = 0) {
  std::string page = reference_header(name, sector, count, sector_size);
  char field[128];
  for (std::size_t off = 0; off < count; off += 16) {
    if (off % 32 == 0) page += '\n';
    std::snprintf(field, sizeof field, " %3zx  * ", off);
    page += field;
    for (std::size_t i = 0; i < 16; ++i) {
      if (off + i < count) {
        std::snprintf(field, sizeof field, "%02x%c", bytes[off + i], i == 7 ? '-' : ' ');
        page += field;
      } else {
        page += "   ";
      }
    }
    page += "*    *";
    for (std::size_t i = 0; i < 16 && off + i < count; ++i) {
      const unsigned char byte = bytes[off + i];
      page += byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
    }
    page += "*\r\n";
    if (other != nullptr || held != 0) page += reference_other_line(bytes, count, off, other, held);
  }
  page += '\f';
  return page;
}

/// The line that stands for sectors `first` to `last`, repeats of `repeated`, as its format reads.
inline std::string reference_repeat_line(std::uint64_t first, std::uint64_t last,
                                         std::uint64_t repeated) {
  char line[256];
  if (last > first) {
    std::snprintf(line, sizeof line,
                  "\n Sectors %" PRIu64 "-%" PRIu64 " (%" PRIx64 "h-%" PRIx64
                  "h) are the same as sector %" PRIu64 "\r\n",
                  first, last, first, last, repeated);
  } else {
    std::snprintf(line, sizeof line,
                  "\n Sector %" PRIu64 " (%" PRIx64 "h) is the same as sector %" PRIu64 "\r\n",
                  first, first, repeated);
  }
  return line;
}

/// The line of a page where a match starts at `offset` (byte `byte` of the input), with `more`
/// matches after it in the page.
inline std::string reference_found_line(std::size_t offset, std::uint64_t byte,
                                        std::uint64_t more) {
  char line[256];
  if (more == 0) {
    std::snprintf(line, sizeof line, "\n Found at offset %zx (byte %" PRIu64 ")\r\n", offset, byte);
  } else {
    std::snprintf(line, sizeof line,
                  "\n Found at offset %zx (byte %" PRIu64 ") and %" PRIu64 " more\r\n", offset,
                  byte, more);
  }
  return line;
}

/// The line of sectors `first` to `last` that could not be read for `cause`, as its format reads
/// (the cause as given: the renderer's bounds and masking are checked apart).
inline std::string reference_unreadable_line(std::uint64_t first, std::uint64_t last,
                                             const std::string& cause) {
  char line[512];
  if (last > first) {
    std::snprintf(line, sizeof line,
                  "\n Sectors %" PRIu64 "-%" PRIu64 " (%" PRIx64 "h-%" PRIx64
                  "h) could not be read: %s\r\n",
                  first, last, first, last, cause.c_str());
  } else {
    std::snprintf(line, sizeof line,
                  "\n Sector %" PRIu64 " (%" PRIx64 "h) could not be read: %s\r\n", first, first,
                  cause.c_str());
  }
  return line;
}
