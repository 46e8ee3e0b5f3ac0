// Differential fuzzing of the page renderers: every path this build has must give the plain
// reference's bytes, and the page must hold together on its own terms. So must the listing
// stream's page, its header made from the last input's.
//
// Input: 2 bytes of count, 8 bytes of sector number, 1 byte of name length, the name, then the
// sector's bytes. With the count's four top bits set the count is any of 1 to 65536 (a page of
// any sector size), the bytes repeated to fill it; otherwise it is the count plus 1, cut to the
// bytes left, as a short read gives (so that most runs stay short and fast). The last 24
// bytes, where there are that many, are also the first, last and repeated sector numbers of a
// repeat line, which must match a plain snprintf, and of a line and page of sectors that could
// not be read, whose cause is the name; the last 16 are also the numbers of the lines of
// --find and --compare, which name the name.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "list/page_format.h"
#include "list/sector_lines.h"
#include "list/sector_listing.h"
#include "list/styled_page.h"
#include "support/reference_page.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string render_with(page_renderer render, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count, std::size_t sector_size) {
  std::string page(page_capacity(name.size(), count), '\0');
  page.resize(render(page.data(), name, sector, bytes, count, sector_size));
  return page;
}

// The sector a page of `count` bytes is the whole or the short last one of: the smallest size
// --sector-size takes that holds it, so that pages of 512 bytes and less have no size field.
std::size_t sector_size_for(std::size_t count) {
  std::size_t size = 512;
  while (size < count) size *= 2;
  return size;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// The dump lines show the sector's bytes again, each line in its place and of its width (one
// column more from offset 0x1000 on).
void check_dump(std::string_view dump, const unsigned char* bytes, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t off = 0; off < count; off += 16) {
    if (off % 32 == 0) check(dump[at++] == '\n');
    const std::size_t end = dump.find("\r\n", at);
    check(end != std::string_view::npos);
    std::string_view line = dump.substr(at, end - at);
    const std::size_t present = std::min<std::size_t>(count - off, 16);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, " %3zx  * ", off);
    if (off >= 0x1000) {
      check(line.starts_with(" "));
      line.remove_prefix(1);
      check(line.substr(0, 8) == std::string_view(prefix + 1));
    } else {
      check(line.substr(0, 8) == prefix);
    }
    check(line.size() == 62 + present + 1);
    check(line.substr(56, 6) == "*    *");
    for (std::size_t i = 0; i < present; ++i) {
      const int high = hex_value(line[8 + 3 * i]);
      const int low = hex_value(line[9 + 3 * i]);
      check(high >= 0 && low >= 0 && high * 16 + low == bytes[off + i]);
      const char shown = line[62 + i];
      const unsigned char byte = bytes[off + i];
      check(byte >= 0x20 && byte <= 0x7e ? shown == static_cast<char>(byte) : shown == '.');
    }
    check(line.back() == '*');
    at = end + 2;
  }
  check(at + 1 == dump.size() && dump[at] == '\f');
}

void check_repeat_line(const std::uint8_t* numbers) {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t repeated = 0;
  std::memcpy(&first, numbers, sizeof first);
  std::memcpy(&last, numbers + 8, sizeof last);
  std::memcpy(&repeated, numbers + 16, sizeof repeated);
  if (last < first) std::swap(first, last);  // a run never ends before it starts
  std::string line(REPEAT_LINE_CAPACITY, '\0');
  line.resize(render_repeat_line(line.data(), first, last, repeated));
  check(line.size() <= REPEAT_LINE_CAPACITY);
  check(line == reference_repeat_line(first, last, repeated));
}

// The cause as the line shows it: cut to its limit, every byte outside ' ' to '~' a dot.
std::string shown_cause(std::string_view cause) {
  std::string shown(cause.substr(0, page_format::UNREADABLE_CAUSE_LIMIT));
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return c < 0x20 || c > 0x7e; }, '.');
  return shown;
}

void check_unreadable(const std::uint8_t* numbers, std::string_view name, std::size_t count,
                      std::size_t sector_size) {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::memcpy(&first, numbers, sizeof first);
  std::memcpy(&last, numbers + 8, sizeof last);
  if (last < first) std::swap(first, last);
  const std::string expected_line = reference_unreadable_line(first, last, shown_cause(name));
  std::string line(page_format::UNREADABLE_LINE_CAPACITY, '\0');
  line.resize(render_unreadable_line(line.data(), first, last, name));
  check(line.size() <= page_format::UNREADABLE_LINE_CAPACITY);
  check(line == expected_line);
  // The page: the header the sector's own page would have, the line, the form feed.
  const std::string expected =
      reference_header(name, first, count, sector_size) + expected_line + '\f';
  std::string page(page_capacity(name.size(), count), '\0');
  page.resize(render_unreadable_page(page.data(), name, first, last, count, sector_size, name));
  check(page == expected && page.size() <= page_capacity(name.size(), count));
}

// The lines of --find and --compare from the same numbers and name: as a plain snprintf
// writes them, within their capacities.
void check_filter_lines(const std::uint8_t* numbers, std::string_view name, std::size_t count) {
  std::uint64_t byte = 0;
  std::uint64_t more = 0;
  std::memcpy(&byte, numbers, sizeof byte);
  std::memcpy(&more, numbers + 8, sizeof more);
  const std::size_t offset = static_cast<std::size_t>(byte % count);
  char expected[256];
  std::string line(page_format::FOUND_LINE_CAPACITY, '\0');
  line.resize(render_found_line(line.data(), offset, byte, more));
  if (more == 0) {
    std::snprintf(expected, sizeof expected, "\n Found at offset %zx (byte %" PRIu64 ")\r\n",
                  offset, byte);
  } else {
    std::snprintf(expected, sizeof expected,
                  "\n Found at offset %zx (byte %" PRIu64 ") and %" PRIu64 " more\r\n", offset,
                  byte, more);
  }
  check(line == expected);
  const std::string other(name);
  std::snprintf(expected, sizeof expected, "%zx", offset);
  const std::string hex_offset = expected;
  const std::size_t capacity = page_format::differs_line_capacity(name.size());
  line.assign(capacity, '\0');
  line.resize(render_differs_line(line.data(), name, count - offset, offset));
  check(line.size() <= capacity);
  check(line == "\n Differs from " + other + " in " + std::to_string(count - offset) +
                    (count - offset == 1 ? " byte" : " bytes") + ", first at offset " + hex_offset +
                    "\r\n");
  line.assign(capacity, '\0');
  line.resize(render_other_ends_line(line.data(), name, offset));
  check(line.size() <= capacity);
  check(line == "\n Differs from " + other + ", which ends at offset " + hex_offset +
                    " of this sector\r\n");
  const std::size_t unreadable = page_format::other_unreadable_line_capacity(name.size());
  line.assign(unreadable, '\0');
  line.resize(render_other_unreadable_line(line.data(), byte, name, name));
  check(line.size() <= unreadable);
  std::snprintf(expected, sizeof expected, "\n Sector %" PRIu64 " (%" PRIx64 "h) of ", byte, byte);
  check(line == expected + other + " could not be read: " + shown_cause(name) + "\r\n");
}

}  // namespace

// `page` without its SGR sequences.
std::string without_sgr(std::string_view page) {
  std::string plain;
  for (std::size_t at = 0; at < page.size(); ++at) {
    if (page[at] == '\x1b' && at + 1 < page.size() && page[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < page.size() &&
             (std::isdigit(static_cast<unsigned char>(page[end])) != 0 || page[end] == ';')) {
        ++end;
      }
      if (end < page.size() && page[end] == 'm') {
        at = end;
        continue;
      }
    }
    plain += page[at];
  }
  return plain;
}

// The styled page, within its bound: stripped, the plain page (the colour and the marks, drawn
// from the bytes themselves, change nothing else), and with OTHER's bytes (the sector's own,
// every third turned, `held` of them) the reference's other lines, in colour or not.
void check_styled(std::string_view name, std::uint64_t sector, const unsigned char* bytes,
                  std::size_t count, std::size_t sector_size, const std::string& expected) {
  std::vector<unsigned char> marks(count);
  std::vector<unsigned char> other(bytes, bytes + count);
  for (std::size_t i = 0; i < count; ++i) {
    marks[i] = bytes[i] & 1;
    if (i % 3 == 0) other[i] = static_cast<unsigned char>(~other[i]);
  }
  const std::size_t held = count - bytes[0] % (count + 1);
  const std::size_t room = styled_header_capacity(name.size()) + rich_dump_capacity(count) + 8;
  const auto styled = [&](const page_extras& extras, bool colour) {
    std::string page(room + 8, '\0');
    std::size_t length = render_rich_header(page.data(), name, sector, count, sector_size, colour);
    length += render_rich_dump(page.data() + length, bytes, count, extras, colour);
    check(length <= room);
    page[length++] = '\f';
    page.resize(length);
    return page;
  };
  const std::string others = styled({nullptr, other.data(), held}, false);
  check(others == reference_page(name, sector, bytes, count, sector_size, other.data(), held));
  // A coloured page shows a name's control characters as '?': one with ESC never comes here.
  if (name.find('\x1b') != std::string_view::npos) return;
  check(without_sgr(styled({}, true)) == expected);
  check(without_sgr(styled({marks.data(), nullptr, 0}, true)) == expected);
  check(without_sgr(styled({nullptr, other.data(), held}, true)) == others);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 24) check_repeat_line(data + size - 24);
  if (size < 11) return 0;
  const unsigned asked = data[0] | data[1] << 8;
  const bool any_size = (asked & 0xf000) == 0xf000;
  std::size_t count = 1 + (any_size ? ((asked & 0x0fff) << 4 | (asked & 0xf)) : asked);
  std::uint64_t sector = 0;
  std::memcpy(&sector, data + 2, sizeof sector);
  const std::size_t name_length = std::min<std::size_t>(data[10], size - 11);
  const std::string_view name(reinterpret_cast<const char*>(data + 11), name_length);
  const std::size_t left = size - 11 - name_length;
  if (left == 0) return 0;
  if (!any_size) count = std::min(count, left);
  std::vector<unsigned char> repeated(count);
  for (std::size_t i = 0; i < count; ++i) repeated[i] = data[11 + name_length + i % left];
  const unsigned char* bytes = repeated.data();

  const std::size_t sector_size = sector_size_for(count);
  if (size >= 16) {
    check_unreadable(data + size - 16, name, count, sector_size);
    check_filter_lines(data + size - 16, name, count);
  }
  const std::string expected = reference_page(name, sector, bytes, count, sector_size);
  check(render_with(render_page_portable, name, sector, bytes, count, sector_size) == expected);
  if (cpu_has_ssse3())
    check(render_with(render_page_ssse3, name, sector, bytes, count, sector_size) == expected);
  if (cpu_has_avx2())
    check(render_with(render_page_avx2, name, sector, bytes, count, sector_size) == expected);
  check(expected.size() <= page_capacity(name.size(), count));
  // The listing stream's page: the header made from the one before, which here is the last
  // input's (another name, sector and length), then each path's dump.
  static header_cache cache = make_header_cache(SECTOR_SIZE);
  if (cache.sector_size != sector_size) cache = make_header_cache(sector_size);  // a new listing
  std::string streamed(page_capacity(name.size(), count), '\0');
  const std::size_t header = render_header_cached(streamed.data(), cache, name, sector, count);
  check(std::string_view(streamed).substr(0, header) ==
        reference_header(name, sector, count, sector_size));
  for (const dump_renderer dump : {render_dump_portable, render_dump_ssse3, render_dump_avx2}) {
    if ((dump == render_dump_ssse3 && !cpu_has_ssse3()) ||
        (dump == render_dump_avx2 && !cpu_has_avx2())) {
      continue;
    }
    streamed.resize(page_capacity(name.size(), count));
    streamed.resize(header + dump(streamed.data() + header, bytes, count));
    check(streamed == expected);
  }

  const std::size_t name_lfs = static_cast<std::size_t>(std::count(name.begin(), name.end(), '\n'));
  if (count == 512) {
    check(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')) ==
          52 + name_lfs);
  }
  const std::size_t header_end = expected.find("\r\n\n", 10 + name.size()) + 3;
  check_dump(std::string_view(expected).substr(header_end), bytes, count);
  check_styled(name, sector, bytes, count, sector_size, expected);
  return 0;
}
