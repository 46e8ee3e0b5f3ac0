#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "list/coloured_line.h"
#include "list/listing_limits.h"
#include "list/page_format.h"
#include "system/cpu_features.h"

namespace {

using lines_writer = char* (*)(char*, const unsigned char*, std::size_t);

struct writer_path {
  const char* name;
  lines_writer write;
  bool available;
};

std::vector<writer_path> writer_paths() {
#ifdef TULVO_COLOURED_LINE_X86
  return {{"portable", put_coloured_lines_portable, true},
          {"ssse3", put_coloured_lines_ssse3, cpu_has_ssse3()},
          {"avx2", put_coloured_lines_avx2, cpu_has_avx2()},
#ifdef TULVO_COLOURED_LINE_AVX512
          {"avx512", put_coloured_lines_avx512, cpu_has_avx512vbmi2()},
#endif
          {"best", put_coloured_lines, true}};
#else
  return {{"portable", put_coloured_lines_portable, true}, {"best", put_coloured_lines, true}};
#endif
}

constexpr char UNTOUCHED = '\x7f';

// The first `lines` lines of `bytes` as `write` draws them, from a buffer whose bytes past the
// room it may write over are checked to be left alone.
std::string written(lines_writer write, const std::vector<unsigned char>& bytes,
                    std::size_t lines) {
  std::string buffer(lines * 400 + COLOURED_LINE_SLACK + 64, UNTOUCHED);
  const char* const end = write(buffer.data(), bytes.data(), lines);
  const auto length = static_cast<std::size_t>(end - buffer.data());
  const std::size_t beyond = length + COLOURED_LINE_SLACK;
  EXPECT_EQ(buffer.find_first_not_of(UNTOUCHED, beyond), std::string::npos)
      << "written past the slack";
  buffer.resize(length);
  return buffer;
}

std::vector<unsigned char> line_of(std::string_view text) {
  return {text.begin(), text.end()};
}

struct pinned_line {
  const char* name;
  std::vector<unsigned char> bytes;
  std::string expected;  // after the pair's LF
};

// Whole lines, byte-exact: runs of each kind, a kind changing at the halves' divider and at the
// line's ends, and one run over the whole line.
const std::vector<pinned_line>& pinned_lines() {
  static const std::vector<pinned_line> lines = {
      {"every kind", line_of(std::string_view("Hello\x00\x01\x80\xff \tabc\x7f\r", 16)),
       "   0  * \x1b[36m48 65 6c 6c 6f\x1b[90m 00\x1b[35m 01\x1b[33m 80-ff\x1b[32m 20 09"
       "\x1b[36m 61 62 63\x1b[35m 7f\x1b[32m 0d\x1b[0m *    *"
       "\x1b[36mHello\x1b[90m.\x1b[35m.\x1b[33m..\x1b[32m .\x1b[36mabc\x1b[35m.\x1b[32m."
       "\x1b[0m*\r\n"},
      {"a change at the divider",
       line_of(std::string_view("\x00\x00\x00\x00\x00\x00\x00\x00~~~~~~~~", 16)),
       "   0  * \x1b[90m00 00 00 00 00 00 00 00\x1b[36m-7e 7e 7e 7e 7e 7e 7e 7e\x1b[0m *    *"
       "\x1b[90m........\x1b[36m~~~~~~~~\x1b[0m*\r\n"},
      {"a change at every cell",
       line_of(std::string_view("\x80 \x80 \x80 \x80 \x80 \x80 \x80 \x80 ", 16)),
       "   0  * \x1b[33m80\x1b[32m 20\x1b[33m 80\x1b[32m 20\x1b[33m 80\x1b[32m 20\x1b[33m 80"
       "\x1b[32m 20\x1b[33m-80\x1b[32m 20\x1b[33m 80\x1b[32m 20\x1b[33m 80\x1b[32m 20\x1b[33m 80"
       "\x1b[32m 20\x1b[0m *    *\x1b[33m.\x1b[32m \x1b[33m.\x1b[32m \x1b[33m.\x1b[32m \x1b[33m."
       "\x1b[32m \x1b[33m.\x1b[32m \x1b[33m.\x1b[32m \x1b[33m.\x1b[32m \x1b[33m.\x1b[32m \x1b[0m*"
       "\r\n"},
      {"one run", line_of("abcdefghijklmnop"),
       "   0  * \x1b[36m61 62 63 64 65 66 67 68-69 6a 6b 6c 6d 6e 6f 70\x1b[0m *    *"
       "\x1b[36mabcdefghijklmnop\x1b[0m*\r\n"},
  };
  return lines;
}

TEST(ColouredLine, PinnedLinesByEveryWriter) {
  for (const writer_path& path : writer_paths()) {
    if (!path.available) continue;
    for (const pinned_line& line : pinned_lines()) {
      EXPECT_EQ(written(path.write, line.bytes, 1), "\n" + line.expected)
          << path.name << ": " << line.name;
    }
  }
}

// Each byte value at each column, amid each kind, then random lines (of few byte values too, for
// long runs) in pages of every narrow line: every writer draws what the plain C++ one draws.
TEST(ColouredLine, EveryWriterDrawsThePortableLines) {
  std::vector<std::vector<unsigned char>> pages;
  for (const unsigned char amid : {0x00, 0x41, 0x0a, 0x1b, 0xc3}) {
    for (std::size_t column = 0; column < LINE_BYTES; ++column) {
      std::vector<unsigned char> page(256 * LINE_BYTES, amid);
      for (std::size_t value = 0; value < 256; ++value)
        page[value * LINE_BYTES + column] = static_cast<unsigned char>(value);
      pages.push_back(page);
    }
  }
  std::mt19937 random(5);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same bytes every run
  for (const unsigned modulo : {256U, 5U, 2U}) {
    std::vector<unsigned char> page(page_format::NARROW_LINES * LINE_BYTES);
    std::generate(page.begin(), page.end(), [&] {
      const unsigned value = random() % modulo;
      return static_cast<unsigned char>(modulo == 5 ? std::array{0, 0x41, 0x20, 0x7f, 0x80}[value]
                                                    : value);
    });
    pages.push_back(page);
  }
  for (const auto& page : pages) {
    const std::size_t lines = page.size() / LINE_BYTES;
    const std::string expected = written(put_coloured_lines_portable, page, lines);
    for (const writer_path& path : writer_paths()) {
      if (!path.available) continue;
      EXPECT_EQ(written(path.write, page, lines), expected) << path.name;
    }
  }
}

}  // namespace
