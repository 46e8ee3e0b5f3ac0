#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "list/listing_limits.h"
#include "list/sector_listing.h"
#include "support/reference_page.h"

namespace {

struct renderer_path {
  const char* name;
  page_renderer render;
  bool available;
};

std::vector<renderer_path> renderer_paths() {
  return {{"portable", render_page_portable, true},
          {"ssse3", render_page_ssse3, cpu_has_ssse3()},
          {"avx2", render_page_avx2, cpu_has_avx2()},
          {"best", render_page, true}};
}

std::string render_with(page_renderer render, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count,
                        std::size_t sector_size = SECTOR_SIZE) {
  std::string page(page_capacity(name.size(), count), '\0');
  page.resize(render(page.data(), name, sector, bytes, count, sector_size));
  return page;
}

// The bytes the listing shows for edge values of the printable range, 8 to a half line.
const unsigned char EDGE_BYTES[] = {0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff, 0x30, 0x0a};

std::vector<unsigned char> edge_sector(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = EDGE_BYTES[i % 8];
  return bytes;
}

const std::string FULL_HEX = "1f 20 7e 7f 80 ff 30 0a-1f 20 7e 7f 80 ff 30 0a ";
const std::string FULL_CHARS = ". ~...0.. ~...0.";
const std::string ONE_CELL = "1f " + std::string(std::size_t{15} * 3, ' ');

std::string edge_header(const char* length) {
  return std::string("\r\n\n File: EDGE.BIN                          Sector:    1 (1h)  Length: ") +
         length + "\r\n\n";
}

struct page_case {
  std::size_t count;
  const char* length_field;
  std::string dump;  // everything after the header
};

// Each case names the boundary it guards: line and pair breaks, the hyphen, blank cells.
const page_case EDGE_CASES[] = {
    // One byte: one cell, fifteen blank cells, one character.
    {1, "  1 (1h)", "\n   0  * " + ONE_CELL + "*    *.*\r\n\f"},
    // Eight bytes: the eighth cell ends in the hyphen, eight blank cells follow.
    {8, "  8 (8h)",
     "\n   0  * 1f 20 7e 7f 80 ff 30 0a-" + std::string(24, ' ') + "*    *. ~...0.*\r\n\f"},
    // A full line reaches column 79.
    {16, " 16 (10h)", "\n   0  * " + FULL_HEX + "*    *" + FULL_CHARS + "*\r\n\f"},
    // The second line of a pair has no empty line above it.
    {17, " 17 (11h)",
     "\n   0  * " + FULL_HEX + "*    *" + FULL_CHARS + "*\r\n" + "  10  * " + ONE_CELL +
         "*    *.*\r\n\f"},
    {32, " 32 (20h)",
     "\n   0  * " + FULL_HEX + "*    *" + FULL_CHARS + "*\r\n" + "  10  * " + FULL_HEX + "*    *" +
         FULL_CHARS + "*\r\n\f"},
    // The third line starts a new pair.
    {33, " 33 (21h)",
     "\n   0  * " + FULL_HEX + "*    *" + FULL_CHARS + "*\r\n" + "  10  * " + FULL_HEX + "*    *" +
         FULL_CHARS + "*\r\n" + "\n  20  * " + ONE_CELL + "*    *.*\r\n\f"},
};

TEST(PageFormat, WorkedExample) {
  const unsigned char data[] = {0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x2c, 0x20, 0x77, 0x6f, 0x72, 0x6c,
                                0x64, 0x21, 0x0d, 0x0a, 0x00, 0x1a, 0x7f, 0x80, 0x61, 0x62, 0x63};
  const std::string expected =
      "\r\n\n File: DATA.BIN                          Sector:    1 (1h)  Length:  22 (16h)\r\n\n"
      "\n   0  * 48 65 6c 6c 6f 2c 20 77-6f 72 6c 64 21 0d 0a 00 *    *Hello, world!...*\r\n"
      "  10  * 1a 7f 80 61 62 63                               *    *...abc*\r\n"
      "\f";
  EXPECT_EQ(reference_page("DATA.BIN", 1, data, sizeof data), expected);
  for (const auto& path : renderer_paths()) {
    if (!path.available) continue;
    EXPECT_EQ(render_with(path.render, "DATA.BIN", 1, data, sizeof data), expected) << path.name;
  }
}

TEST(PageFormat, LineAndPairBoundaries) {
  for (const auto& c : EDGE_CASES) {
    const auto bytes = edge_sector(c.count);
    const std::string expected = edge_header(c.length_field) + c.dump;
    EXPECT_EQ(reference_page("EDGE.BIN", 1, bytes.data(), c.count), expected) << c.count;
    for (const auto& path : renderer_paths()) {
      if (!path.available) continue;
      EXPECT_EQ(render_with(path.render, "EDGE.BIN", 1, bytes.data(), c.count), expected)
          << path.name << " count " << c.count;
    }
  }
}

TEST(PageFormat, FullSectorShape) {
  const auto bytes = edge_sector(SECTOR_SIZE);
  const std::string page = render_with(render_page, "EDGE.BIN", 1, bytes.data(), SECTOR_SIZE);
  std::string expected = edge_header("512 (200h)");
  for (std::size_t line = 0; line < 32; ++line) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, " %3zx  * ", line * 16);
    if (line % 2 == 0) expected += '\n';
    expected += prefix + FULL_HEX + "*    *" + FULL_CHARS + "*\r\n";
  }
  expected += '\f';
  EXPECT_EQ(page, expected);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 52);
  EXPECT_EQ(page.find("\n 1f0  * "), page.rfind("\n 1f0  * "));
  EXPECT_NE(page.find("\n 1f0  * "), std::string::npos);
}

// Every byte value at every position of a line, every count, on every path.
TEST(PageFormat, EveryPathMatchesReference) {
  std::vector<unsigned char> bytes(SECTOR_SIZE);
  for (unsigned shift = 0; shift < 16; ++shift) {
    for (std::size_t i = 0; i < SECTOR_SIZE; ++i) bytes[i] = static_cast<unsigned char>(i + shift);
    for (std::size_t count = 1; count <= SECTOR_SIZE; ++count) {
      const std::string expected = reference_page("F", 7, bytes.data(), count);
      for (const auto& path : renderer_paths()) {
        if (!path.available) continue;
        ASSERT_EQ(render_with(path.render, "F", 7, bytes.data(), count), expected)
            << path.name << " count " << count << " shift " << shift;
      }
    }
  }
}

struct header_case {
  std::string name;
  std::uint64_t sector;
  std::size_t count;
  std::string line;  // the header's text line, between its CR LF LF pairs
};

TEST(PageHeader, NumbersAndNames) {
  const std::string pad31(31, 'n');
  const std::string long_name(40, 'L');
  const header_case cases[] = {
      {"A", 9999, 1,
       " File: A                                 Sector: 9999 (270fh)  Length:   1 (1h)"},
      // Five digits push the rest of the header to the right.
      {"A", 10000, 255,
       " File: A                                 Sector: 10000 (2710h)  Length: 255 (ffh)"},
      // Past the 16-bit range the count goes on; it never wraps negative.
      {"A", 32768, 512,
       " File: A                                 Sector: 32768 (8000h)  Length: 512 (200h)"},
      {"A", 65536, 1,
       " File: A                                 Sector: 65536 (10000h)  Length:   1 (1h)"},
      {"A", 2147483648U, 1,
       " File: A                                 Sector: 2147483648 (80000000h)  Length:   1 (1h)"},
      {"A", 4294967297U, 1,
       " File: A                                 Sector: 4294967297 (100000001h)  Length:   1 "
       "(1h)"},
      {"A", 9223372036854775807U, 1,
       " File: A                                 Sector: 9223372036854775807 (7fffffffffffffffh)  "
       "Length:   1 (1h)"},
      {"A", 18446744073709551615U, 1,
       " File: A                                 Sector: 18446744073709551615 (ffffffffffffffffh)  "
       "Length:   1 (1h)"},
      // Padding to 32 columns; a longer name is written whole.
      {pad31, 1, 1, " File: " + pad31 + "   Sector:    1 (1h)  Length:   1 (1h)"},
      {long_name, 1, 1, " File: " + long_name + "  Sector:    1 (1h)  Length:   1 (1h)"},
      // A name is data: directives in it are not interpreted.
      {"%s%n%x", 1, 1,
       " File: %s%n%x                            Sector:    1 (1h)  Length:   1 (1h)"},
      {"", 1, 1, " File:                                   Sector:    1 (1h)  Length:   1 (1h)"},
  };
  const unsigned char bytes[SECTOR_SIZE] = {};
  for (const auto& c : cases) {
    const std::string expected_header = "\r\n\n" + c.line + "\r\n\n";
    EXPECT_EQ(reference_page(c.name, c.sector, bytes, c.count).substr(0, expected_header.size()),
              expected_header);
    for (const auto& path : renderer_paths()) {
      if (!path.available) continue;
      const std::string page = render_with(path.render, c.name, c.sector, bytes, c.count);
      EXPECT_EQ(page, reference_page(c.name, c.sector, bytes, c.count))
          << path.name << " sector " << c.sector;
      EXPECT_EQ(page.substr(0, expected_header.size()), expected_header);
    }
  }
}

// The header made from the one before equals the header made whole, page after page: where the
// numbers gain a digit (9999 to 10000 in decimal, fff to 1000 in hex), where the length changes,
// and where the name changes, to one of the same length too.
TEST(PageHeader, FromTheOneBeforeEqualsTheWholeHeader) {
  const std::string long_name(40, 'L');
  struct step {
    std::string name;
    std::uint64_t first;
    std::uint64_t last;
    std::size_t count;
    std::size_t sector_size = SECTOR_SIZE;
  };
  const step steps[] = {
      {"disk.img", 1, 3, 512},
      {"disk.img", 0xffe, 0x1001, 512},
      {"disk.img", 9998, 10001, 512},
      {"disk.img", 10002, 10002, 100},  // a short sector: the length's part changes
      {"disk.img", 10003, 10003, 512},
      {"disk.iso", 10004, 10005, 512},  // a name of the same length
      {long_name, 0xffff, 0x10000, 512},
      {"", 99999, 100000, 1},
      {"disk.img", UINT64_MAX - 1, UINT64_MAX, 512},
      {"disk.img", 7, 8, 512, 4096},  // another listing's, of larger sectors
      {"disk.img", 9, 9, 100, 4096},
      {"disk.img", 10, 10, 100},  // and one of 512 again
      {"disk.img", 11, 12, 65536, 65536},
  };
  const std::vector<unsigned char> bytes(65536);
  header_cache cache = make_header_cache(SECTOR_SIZE);
  for (const step& s : steps) {
    if (s.sector_size != cache.sector_size) cache = make_header_cache(s.sector_size);
    for (std::uint64_t sector = s.first; sector >= s.first && sector <= s.last; ++sector) {
      std::string cached(page_capacity(s.name.size(), s.count), '\0');
      cached.resize(render_header_cached(cached.data(), cache, s.name, sector, s.count));
      const std::string whole =
          render_with(render_page_portable, s.name, sector, bytes.data(), s.count, s.sector_size);
      EXPECT_EQ(cached, whole.substr(0, cached.size())) << s.name << " sector " << sector;
      EXPECT_EQ(cached, reference_header(s.name, sector, s.count, s.sector_size))
          << s.name << " sector " << sector;
    }
  }
}

// Each path's dump after the header from the one before is that path's whole page.
TEST(PageDump, AfterTheHeaderIsThePage) {
  struct dump_path {
    const char* name;
    page_renderer page;
    dump_renderer dump;
    bool available;
  };
  const dump_path paths[] = {{"portable", render_page_portable, render_dump_portable, true},
                             {"ssse3", render_page_ssse3, render_dump_ssse3, cpu_has_ssse3()},
                             {"avx2", render_page_avx2, render_dump_avx2, cpu_has_avx2()},
                             {"best", render_page, best_dump_renderer(), true}};
  const std::vector<unsigned char> bytes = edge_sector(SECTOR_SIZE);
  for (const auto& path : paths) {
    if (!path.available) continue;
    header_cache cache = make_header_cache(SECTOR_SIZE);
    for (const std::size_t count : {1, 15, 16, 17, 31, 32, 33, 200, 511, 512}) {
      std::string page(page_capacity(4, count), '\0');
      const std::size_t header = render_header_cached(page.data(), cache, "EDGE", count, count);
      page.resize(header + path.dump(page.data() + header, bytes.data(), count));
      EXPECT_EQ(page, render_with(path.page, "EDGE", count, bytes.data(), count))
          << path.name << " count " << count;
    }
  }
}

// Larger sectors are more lines of the same layout: the LF above every pair, and from offset
// 0x1000 on four offset digits that push the line one column right.
TEST(PageFormat, LargeSectorsOnEveryPath) {
  std::vector<unsigned char> bytes(65536);
  unsigned state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245 + 12345;
    byte = static_cast<unsigned char>(state >> 16);
  }
  for (const std::size_t count : {std::size_t{4096}, std::size_t{4095}, std::size_t{4081},
                                  std::size_t{4097}, std::size_t{4112}, std::size_t{4113},
                                  std::size_t{8192}, std::size_t{65535}, std::size_t{65536}}) {
    const std::string expected = reference_page("BIG", 3, bytes.data(), count);
    EXPECT_LE(expected.size(), page_capacity(3, count));
    for (const auto& path : renderer_paths()) {
      if (!path.available) continue;
      ASSERT_EQ(render_with(path.render, "BIG", 3, bytes.data(), count), expected)
          << path.name << " count " << count;
    }
  }
}

// A page of a sector other than 512 bytes names the size after its length; a 512-byte page's
// header is as it always was.
TEST(PageHeader, NamesASectorSizeOtherThan512) {
  struct header_case {
    std::uint64_t sector;
    std::size_t count;
    std::size_t sector_size;
    const char* after_name;
  };
  const header_case cases[] = {
      {3, 100, 512, "  Sector:    3 (3h)  Length: 100 (64h)\r\n\n"},
      {3, 512, 512, "  Sector:    3 (3h)  Length: 512 (200h)\r\n\n"},
      {3, 100, 4096, "  Sector:    3 (3h)  Length: 100 (64h)  Sector size: 4096 (1000h)\r\n\n"},
      {1, 1024, 1024, "  Sector:    1 (1h)  Length: 1024 (400h)  Sector size: 1024 (400h)\r\n\n"},
      {17, 2048, 2048, "  Sector:   17 (11h)  Length: 2048 (800h)  Sector size: 2048 (800h)\r\n\n"},
      {12345, 65536, 65536,
       "  Sector: 12345 (3039h)  Length: 65536 (10000h)  Sector size: 65536 (10000h)\r\n\n"},
  };
  const std::vector<unsigned char> bytes(65536, 0x41);
  for (const header_case& c : cases) {
    const std::string expected =
        std::string("\r\n\n File: disk.img                        ") + c.after_name;
    EXPECT_EQ(reference_header("disk.img", c.sector, c.count, c.sector_size), expected);
    for (const auto& path : renderer_paths()) {
      if (!path.available) continue;
      const std::string page =
          render_with(path.render, "disk.img", c.sector, bytes.data(), c.count, c.sector_size);
      EXPECT_EQ(page.substr(0, expected.size()), expected) << path.name << " " << c.sector_size;
      EXPECT_EQ(page, reference_page("disk.img", c.sector, bytes.data(), c.count, c.sector_size))
          << path.name << " " << c.sector_size;
    }
  }
}

TEST(PageFormat, OffsetsTakeAFourthColumnFrom0x1000) {
  const std::vector<unsigned char> bytes(65536, 'A');
  const std::string cells =
      "41 41 41 41 41 41 41 41-41 41 41 41 41 41 41 41 *    *AAAAAAAAAAAAAAAA*\r\n";
  for (const auto& path : renderer_paths()) {
    if (!path.available) continue;
    const std::string page = render_with(path.render, "A", 1, bytes.data(), 65536);
    EXPECT_NE(page.find("\r\n ff0  * " + cells + "\n 1000  * " + cells + " 1010  * " + cells),
              std::string::npos)
        << path.name;
    EXPECT_NE(page.find("\n fff0  * " + cells + "\f"), std::string::npos) << path.name;
    EXPECT_NE(page.find("Length: 65536 (10000h)\r\n\n\n   0  * "), std::string::npos);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 4 + 4096 + 2048) << path.name;
  }
}

TEST(PageCapacity, HoldsTheLongestPage) {
  const std::string name(5000, 'x');
  const unsigned char bytes[SECTOR_SIZE] = {};
  const std::string page = reference_page(name, UINT64_MAX, bytes, SECTOR_SIZE);
  EXPECT_LE(page.size(), page_capacity(name.size(), SECTOR_SIZE));
  EXPECT_LE(reference_page("", UINT64_MAX, bytes, SECTOR_SIZE).size(),
            page_capacity(0, SECTOR_SIZE));
  // Pages of every size, and of a line past one: the bound holds where lines are widest.
  const std::vector<unsigned char> large(65536);
  for (std::size_t size = 512; size <= 65536; size *= 2) {
    for (const std::size_t count : {size, std::min<std::size_t>(size + 1, 65536)}) {
      EXPECT_LE(reference_page(name, UINT64_MAX, large.data(), count).size(),
                page_capacity(name.size(), count))
          << count;
    }
  }
}

}  // namespace
