// Blocks of fields at the end of a page: the restore passes over them in the place a page gives
// them (after the dump lines and the page's line), gives the page's bytes exactly, and names a
// line of a block that is not as written, or one where none may stand, at its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/listing_limits.h"
#include "restore/parser.h"
#include "support/listing_builder.h"

namespace {

std::vector<unsigned char> counting_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}

// Sector 1 (512 bytes) with `tail` before its form feed, then sector 2 (40 bytes). Sector 1's
// last dump line is line 52, so `tail`'s first line (the empty one above a block) is line 53.
std::string with_tail(const std::string& tail) {
  const auto bytes = counting_bytes(512);
  std::string listing = page_of("DATA.BIN", 1, bytes.data(), 512);
  listing.insert(listing.size() - 1, tail);
  return listing + page_of("DATA.BIN", 2, bytes.data(), 40);
}

const std::string BLOCK =
    "\n Fields of the MBR\r\n"
    " = 1b8-1bb  disk identifier: 0x12345678\r\n"
    " ! no boot signature (55 aa)\r\n"
    " = 1fe-1ff  signature: 0x0000 (not 55 aa)\r\n";
const std::string SECOND =
    "\n Fields of the GPT header (primary)\r\n"
    " = 000-007  signature: \"EFI PART\"\r\n";

TEST(FieldLines, PassedOverWhereAPageHoldsThem) {
  const std::vector<std::string> tails = {
      BLOCK,
      BLOCK + SECOND,
      "\n Found at offset 1fe (byte 510)\r\n" + BLOCK,
      "\n Sectors 2-4 (2h-4h) are the same as sector 1\r\n" + BLOCK + SECOND,
      // A field that runs past the page's end.
      "\n Fields of the GPT entries 1-4 (primary)\r\n = 1d0-217  entry 4 name: \"part 4\"\r\n",
  };
  const auto bytes = counting_bytes(512);
  for (const std::string& tail : tails) {
    std::string listing = with_tail(tail);
    if (tail.find("Sectors 2-4") != std::string::npos) {
      listing = page_of("DATA.BIN", 1, bytes.data(), 512);
      listing.insert(listing.size() - 1, tail);
      listing += page_of("DATA.BIN", 5, bytes.data(), 40);
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, listing.size() + 1}) {
      const parse_result result = parse_in_chunks(listing, chunk);
      EXPECT_TRUE(result.finished)
          << tail << fault_phrase(result.error.fault) << " at line " << result.error.line;
      ASSERT_EQ(result.pages.size(), 2U) << tail;
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), result.pages[0].bytes.begin())) << tail;
    }
  }
}

TEST(FieldLines, ColouredBlocksReadAsPlainOnes) {
  const std::string listing = with_tail(
      "\n\x1b[1;34m Fields of the MBR\x1b[0m\r\n"
      "\x1b[1;34m = 1fe-1ff  signature: 0xaa55 (55 aa)\x1b[0m\r\n");
  const parse_result result = parse_in_chunks(listing, 3);
  EXPECT_TRUE(result.finished) << fault_phrase(result.error.fault) << " at " << result.error.line;
}

struct fault_case {
  const char* what;
  std::string tail;
  std::uint64_t line;
  listing_fault fault;
};

TEST(FieldLines, EachFaultNamedAtItsLine) {
  using enum listing_fault;
  const std::vector<fault_case> cases = {
      {"a field line with no title above", "\n = 1fe-1ff  signature: 0xaa55\r\n", 54,
       bad_repeat_line},
      {"upper-case hex", "\n Fields of the MBR\r\n = 1FE-1FF  signature: 0xaa55\r\n", 55,
       bad_field_line},
      {"two digits", "\n Fields of the MBR\r\n = 1f-20  signature: 0xaa55\r\n", 55, bad_field_line},
      {"a range the wrong way round", "\n Fields of the MBR\r\n = 1ff-1fe  signature: 1\r\n", 55,
       bad_field_line},
      {"a field that starts past the page", "\n Fields of the MBR\r\n = 200-201  next: 1\r\n", 55,
       bad_field_line},
      {"no name", "\n Fields of the MBR\r\n = 1fe-1ff  \r\n", 55, bad_field_line},
      {"a title of nothing", "\n Fields of the \r\n", 54, bad_repeat_line},
      {"a check of nothing", "\n Fields of the MBR\r\n ! \r\n", 55, bad_field_line},
      {"a dump line in a block",
       "\n Fields of the MBR\r\n   0  * 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 *    "
       "*................*\r\n",
       55, bad_field_line},
      {"an empty line before the form feed", BLOCK + "\n", 58, form_feed_expected},
      {"a page line after a block", BLOCK + "\n Found at offset 0 (byte 0)\r\n", 58,
       form_feed_expected},
      {"two page lines", "\n Found at offset 0 (byte 0)\r\n\n Found at offset 0 (byte 0)\r\n", 55,
       form_feed_expected},
  };
  for (const fault_case& c : cases) {
    const std::string listing = with_tail(c.tail);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, listing.size() + 1}) {
      const parse_result result = parse_in_chunks(listing, chunk);
      EXPECT_FALSE(result.finished) << c.what;
      EXPECT_EQ(result.error.line, c.line) << c.what << ", chunks of " << chunk;
      EXPECT_EQ(fault_phrase(result.error.fault), fault_phrase(c.fault))
          << c.what << ", chunks of " << chunk;
    }
  }
}

TEST(FieldLines, APageHoldsAtMostItsBoundOfThem) {
  std::string tail = "\n Fields of the MBR\r\n";
  for (std::size_t i = 1; i < MAX_FIELD_LINES; ++i) tail += " = 000-000  f: v\r\n";
  const parse_result full = parse_in_chunks(with_tail(tail), 4096);
  EXPECT_TRUE(full.finished) << fault_phrase(full.error.fault);
  const parse_result over = parse_in_chunks(with_tail(tail + " = 000-000  f: v\r\n"), 4096);
  EXPECT_FALSE(over.finished);
  EXPECT_EQ(fault_phrase(over.error.fault), fault_phrase(listing_fault::bad_field_line));
  EXPECT_EQ(over.error.line, 54 + MAX_FIELD_LINES);
}

// A listing that ends after a page whose block is long: what follows its last form feed is
// still judged a listing cut short, not one that went on.
TEST(FieldLines, ALongBlockIsNoListingThatWentOn) {
  std::string tail = "\n Fields of the MBR\r\n";
  for (std::size_t i = 1; i < MAX_FIELD_LINES; ++i) tail += " = 000-000  f: v\r\n";
  const auto bytes = counting_bytes(512);
  std::string listing = page_of("DATA.BIN", 1, bytes.data(), 512);
  // The next page cut short inside its block: its header and dump lines, then the block.
  std::string cut = page_of("DATA.BIN", 2, bytes.data(), 512);
  cut.pop_back();
  listing += cut + tail;
  const parse_result result = parse_in_chunks(listing, 4096);
  EXPECT_FALSE(result.finished);
  EXPECT_EQ(fault_phrase(result.error.fault), fault_phrase(listing_fault::cut_short));
}

}  // namespace
