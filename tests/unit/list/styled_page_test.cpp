/*
 * Holds the styled page renderer to simpler ones: a coloured page stripped of its escapes must
 * equal the plain page, and a page that also shows a second set of bytes must equal the reference
 * page. The helpers render into strings sized by the capacity functions, then cut them to the
 * length returned. Random bytes come from fixed seeds, so a failure comes back with the same data.
 * The remaining tests compare exact escapes, and go through the choices that turn colour on or
 * off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "list/listing_limits.h"
#include "list/sector_listing.h"
#include "list/styled_page.h"
#include "support/reference_page.h"

namespace {

std::string plain_page(std::string_view name, std::uint64_t sector,
                       const std::vector<unsigned char>& bytes, std::size_t sector_size) {
  // The renderer writes through a bare pointer, so the string must have its full capacity
  // beforehand; only the returned length tells how much of it is page.
  std::string page(page_capacity(name.size(), bytes.size()), '\0');
  page.resize(
      render_page_portable(page.data(), name, sector, bytes.data(), bytes.size(), sector_size));
  return page;
}

// Header and dump are drawn by separate calls, the dump starting where the header ended. The form
// feed that closes a page is added here, which is what the 1 extra byte of capacity is for.
std::string rich_page(std::string_view name, std::uint64_t sector,
                      const std::vector<unsigned char>& bytes, std::size_t sector_size,
                      const page_extras& extras, bool colour) {
  std::string page(styled_header_capacity(name.size()) + rich_dump_capacity(bytes.size()) + 1,
                   '\0');
  std::size_t length =
      render_rich_header(page.data(), name, sector, bytes.size(), sector_size, colour);
  length += render_rich_dump(page.data() + length, bytes.data(), bytes.size(), extras, colour);
  page[length++] = '\f';
  page.resize(length);
  return page;
}

// `page` without its SGR sequences (ESC '[', digits and ';', 'm').
std::string stripped(const std::string& page) {
  std::string plain;
  for (std::size_t at = 0; at < page.size(); ++at) {
    if (page[at] == '\x1b' && at + 1 < page.size() && page[at + 1] == '[') {
      // The first byte that is neither a digit nor ';' decides: an 'm' makes this an SGR sequence,
      // to be dropped. Anything else stays in the text, so a malformed escape shows up as a
      // difference from the plain page.
      const std::size_t end = page.find_first_not_of("0123456789;", at + 2);
      if (end != std::string::npos && page[end] == 'm') {
        // This is the 'm' itself; the loop's increment then steps past it.
        at = end;
        continue;
      }
    }
    plain += page[at];
  }
  return plain;
}

// `size` bytes drawn from `seed`, each below `modulo`.
std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed, unsigned modulo) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  std::generate(bytes.begin(), bytes.end(),
                [&] { return static_cast<unsigned char>(random() % modulo); });
  return bytes;
}

// Sizes of every kind of last line, a whole sector, and one of wide lines (offsets from 0x1000).
const std::size_t COUNTS[] = {1, 7, 8, 9, 16, 17, 31, 512, 4096 + 40};

TEST(StyledPage, StrippedOfItsEscapesIsThePlainPage) {
  for (const std::size_t count : COUNTS) {
    for (unsigned round = 0; round < 20; ++round) {
      // Even rounds draw from all 256 values, odd ones from 0 to 3 only, where neighbours are
      // often equal.
      const std::vector<unsigned char> bytes = random_bytes(count, round, round % 2 == 0 ? 256 : 4);
      const std::vector<unsigned char> marks = random_bytes(count, round + 100, 2);
      // The count of 4136 is drawn as a short sector of 8192 bytes, the others against
      // SECTOR_SIZE.
      const std::size_t size = count > 4096 ? 8192 : SECTOR_SIZE;
      const std::string plain = plain_page("F.BIN", 9, bytes, size);
      const std::string coloured =
          rich_page("F.BIN", 9, bytes, size, {marks.data(), nullptr, 0}, true);
      // Without this, a renderer that wrote no escapes at all would pass the next check.
      EXPECT_NE(coloured, plain) << count;
      EXPECT_EQ(stripped(coloured), plain) << count << " round " << round;
      // Unmarked lines come the fast way without marks and the general way with them.
      const std::vector<unsigned char> none(count, 0);
      EXPECT_EQ(rich_page("F.BIN", 9, bytes, size, {none.data(), nullptr, 0}, true),
                rich_page("F.BIN", 9, bytes, size, {}, true))
          << count;
      // Without colour the styled path draws the plain page, marks and all left out.
      EXPECT_EQ(rich_page("F.BIN", 9, bytes, size, {marks.data(), nullptr, 0}, false), plain);
    }
  }
}

TEST(StyledPage, OtherLinesAreTheReferencesWithOrWithoutColour) {
  for (const std::size_t count : COUNTS) {
    // The other side has all of the bytes, half of them or none; for a count of 1 the half is 0
    // too.
    for (const std::size_t held : {count, count / 2, std::size_t{0}}) {
      const std::vector<unsigned char> bytes = random_bytes(count, 7, 256);
      const std::vector<unsigned char> gaps = random_bytes(count, 8, 40);
      std::vector<unsigned char> other = bytes;
      // Steps of 1 to 40 bytes put several differences in some lines and can leave others equal.
      // The first byte is always changed, since an XOR with a nonzero value never gives the same
      // byte.
      for (std::size_t i = 0; i < count; i += 1 + gaps[i]) other[i] ^= 0x5a;
      const std::size_t size = count > 4096 ? 8192 : SECTOR_SIZE;
      const page_extras extras{nullptr, other.data(), held};
      // The uncoloured page is checked against the reference first, then serves as the measure for
      // the coloured one.
      const std::string plain = rich_page("F", 1, bytes, size, extras, false);
      EXPECT_EQ(plain, reference_page("F", 1, bytes.data(), count, size, other.data(), held))
          << count << " held " << held;
      EXPECT_EQ(stripped(rich_page("F", 1, bytes, size, extras, true)), plain) << count;
    }
  }
}

TEST(StyledPage, ARunOfOneStyleTakesOneEscape) {
  const std::vector<unsigned char> zeros(32, 0);
  const std::string page = rich_page("Z", 1, zeros, SECTOR_SIZE, {}, true);
  // The escape spans the spaces and the '-' between equal bytes, but is reset before the closing "
  // *". The text column opens its own, so the offset and the asterisks stay unstyled.
  const std::string line =
      "   0  * \x1b[90m00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00\x1b[0m *    *"
      "\x1b[90m................\x1b[0m*\r\n";
  EXPECT_NE(page.find(line), std::string::npos);
  // The header is bold around its text; empty lines and the form feed stand clear of escapes.
  EXPECT_EQ(page.substr(0, 12), "\r\n\n\x1b[1m File");
  // 20h is the 32 bytes in hex, the end of the header's text.
  EXPECT_NE(page.find("(20h)\x1b[0m\r\n\n\n   0  * "), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 3), "\r\n\f");
}

TEST(StyledPage, PageLinesKeepTheirEndsOutsideTheEscapes) {
  const std::string found = "\n Found at offset 5 (byte 5)\r\n";
  std::string out(styled_line_capacity(found.size()), '\0');
  out.resize(render_styled_line(out.data(), found, page_line_style::note));
  EXPECT_EQ(out, "\n\x1b[1;34m Found at offset 5 (byte 5)\x1b[0m\r\n");
  // The resize above cut the string to the line's length, so it is brought back to full capacity
  // before the next rendering.
  out.assign(styled_line_capacity(found.size()), '\0');
  out.resize(render_styled_line(out.data(), found, page_line_style::unreadable));
  EXPECT_EQ(out, "\n\x1b[1;31m Found at offset 5 (byte 5)\x1b[0m\r\n");
}

// An explicit choice wins over everything: always colours even without a terminal, never refuses
// even on one. Automatic needs a terminal, no_color null or empty, and a term other than "dumb"; a
// null term does not count against colour.
TEST(StyledPage, WhetherAListingIsColoured) {
  struct when {
    const char* no_color;
    const char* term;
    colour_choice choice;
    bool terminal;
    bool coloured;
  };
  const when cases[] = {
      {nullptr, "xterm", colour_choice::automatic, true, true},
      {nullptr, nullptr, colour_choice::automatic, true, true},
      {"", "xterm", colour_choice::automatic, true, true},
      {"1", "xterm", colour_choice::automatic, true, false},
      {nullptr, "dumb", colour_choice::automatic, true, false},
      {nullptr, "xterm", colour_choice::automatic, false, false},
      {"1", "dumb", colour_choice::always, false, true},
      {nullptr, "xterm", colour_choice::never, true, false},
  };
  for (const when& c : cases) {
    // A null variable is shown as "-" on failure, which tells it from an empty one.
    EXPECT_EQ(colours_listing(c.choice, c.terminal, c.no_color, c.term), c.coloured)
        << static_cast<int>(c.choice) << c.terminal << (c.no_color ? c.no_color : "-")
        << (c.term ? c.term : "-");
  }
}

// The same choices without the terminal flag: automatic is decided by the two variables alone, and
// always asks whatever they hold.
TEST(StyledPage, WhenTheTerminalIsAskedForColour) {
  struct when {
    const char* no_color;
    const char* term;
    colour_choice choice;
    bool asks;
  };
  // Never and a choice already made against colour leave the console's mode alone.
  const when cases[] = {
      {nullptr, "xterm", colour_choice::automatic, true},
      {"1", "xterm", colour_choice::automatic, false},
      {nullptr, "dumb", colour_choice::automatic, false},
      {"1", "dumb", colour_choice::always, true},
      {nullptr, "xterm", colour_choice::never, false},
      {nullptr, nullptr, colour_choice::never, false},
  };
  for (const when& c : cases) {
    EXPECT_EQ(asks_terminal_colour(c.choice, c.no_color, c.term), c.asks)
        << static_cast<int>(c.choice) << (c.no_color ? c.no_color : "-") << (c.term ? c.term : "-");
  }
}

}  // namespace
