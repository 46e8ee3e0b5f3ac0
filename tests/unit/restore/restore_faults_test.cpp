// Bad listings: each fault is named by its fixed phrase at the line where it was found, and
// found alike whatever chunks the listing arrives in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "restore/parser.h"
#include "support/listing_builder.h"

namespace {

// Sector 1 holds bytes 00..ff twice, sector 2 bytes 00..27. Line by line:
//   1-2 empty, 3 header, 4-5 empty, 6 dump line 0, 7 line 10, 8 empty, 9 line 20, 10 line 30,
//   ... 52 line 1f0; 53 the form feed (and sector 2's first empty line), 54 empty, 55 header,
//   56-57 empty, 58 line 0, 59 line 10, 60 empty, 61 line 20 (8 bytes); 62 the form feed.
std::vector<unsigned char> counting_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

// 552 bytes make one full sector of 512 and a short one of 40. The short one ends in a dump line
// of 8 cells (32 + 8 = 40), so there is a partly filled line to damage as well as full ones. Any
// change to this size or to the page layout moves the line numbers in the table below.
const std::string BASE = listing_of(counting_bytes(552), {});

// Sector 1 again, then "Sectors 2-4 ... the same as sector 1" on line 54 and sector 5 (40 bytes)
// with its header on line 57.
std::string squeezed(const std::string& run_line, std::uint64_t next_sector = 5) {
  const auto bytes = counting_bytes(512);
  std::string listing = page_of("DATA.BIN", 1, bytes.data(), 512);
  listing.insert(listing.size() - 1, run_line);
  // The default of 5 continues a run of sectors 2-4. Cases with another run, or with a line that
  // is no run, must pass the sector that follows, or not_consecutive would come from this page as
  // well.
  return listing + page_of("DATA.BIN", next_sector, bytes.data(), 40);
}

std::size_t line_start(const std::string& listing, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t n = 1; n < line; ++n) at = listing.find('\n', at) + 1;
  return at;
}

// `listing` with the first `from` in line `line` replaced by `to`.
std::string edit_line(std::string listing, std::size_t line, std::string_view from,
                      std::string_view to) {
  // The search starts at the line's beginning, so text that also occurs on earlier lines, as most
  // cells do, is not touched.
  const std::size_t start = line_start(listing, line);
  const std::size_t at = listing.find(from, start);
  // A match beyond this line's LF belongs to a later line, and replacing it would quietly test
  // something else. A last line without an LF works too: the second find gives npos, and a real
  // match is below that.
  if (at == std::string::npos || at >= listing.find('\n', start)) {
    // ADD_FAILURE marks the running test as failed but does not stop it, so the remaining cases
    // still run, and this one goes on with its listing unchanged.
    ADD_FAILURE() << "line " << line << " lacks " << from;
    return listing;
  }
  // The replacement may differ in length, or hold an LF of its own, which moves the later lines
  // down by one.
  return listing.replace(at, from.size(), to);
}

std::string delete_line(std::string listing, std::size_t line) {
  const std::size_t start = line_start(listing, line);
  // The + 1 takes in the LF itself; without it an empty line would be left in place of the deleted
  // one.
  return listing.erase(start, listing.find('\n', start) + 1 - start);
}

std::string long_name_on_page_two() {
  const auto bytes = counting_bytes(512);
  return page_of("DATA.BIN", 1, bytes.data(), 512) +
         page_of(std::string(MAX_LINE_LENGTH, 'x'), 2, bytes.data(), 40);
}

// The common ending of the unreadable lines that are spelled out by hand, where unreadable_line
// would write only well-formed numbers. It is a std::string so that a literal can be joined to it
// with +.
const std::string CAUSE = " could not be read: Input/output error\r\n";

// Sector 1, the page of sectors 2.. whose line is `line`, then sector `next_sector`.
std::string unreadable(const std::string& line, std::uint64_t next_sector = 5) {
  const auto bytes = counting_bytes(512);
  return page_of("DATA.BIN", 1, bytes.data(), 512) + unreadable_page("DATA.BIN", 2, 2, 512, line) +
         page_of("DATA.BIN", next_sector, bytes.data(), 40);
}

// One damaged listing and the single fault the parser must report for it. The expected line and
// fault are the first ones met; whatever else the damage breaks further on is not looked at.
struct fault_case {
  const char* what;
  // A function rather than a string, so the listing is built while a test is running and a failed
  // edit_line is reported inside that test. It also keeps the large listings from all being held
  // at once.
  std::function<std::string()> listing;
  // Counted from 1 in the damaged listing, not in BASE, so inserted or deleted lines shift it.
  std::uint64_t line;
  listing_fault fault;
};

using enum listing_fault;

const fault_case FAULT_CASES[] = {
    {"bad hex digit", [] { return edit_line(BASE, 9, "21 22", "2g 22"); }, 9, bad_hex_digit},
    {"half a cell", [] { return edit_line(BASE, 9, "21 ", " 1 "); }, 9, bad_hex_digit},
    {"blank cell between bytes", [] { return edit_line(BASE, 9, "21 ", "   "); }, 9, blank_cell},
    {"separator lost", [] { return edit_line(BASE, 6, "07-08", "07 08"); }, 6, bad_dump_line},
    {"a character too few", [] { return edit_line(BASE, 6, "..*", ".*"); }, 6, bad_dump_line},
    {"no closing star", [] { return edit_line(BASE, 61, "'*", "'"); }, 61, bad_dump_line},
    {"line ending in its character column", [] { return edit_line(BASE, 9, "'()", "'\n)"); }, 9,
     bad_dump_line},
    {"wrong offset", [] { return edit_line(BASE, 9, "  20  * ", "  28  * "); }, 9, wrong_offset},
    {"missing odd dump line", [] { return delete_line(BASE, 7); }, 7, dump_line_missing},
    {"missing even dump line", [] { return delete_line(BASE, 9); }, 9, wrong_offset},
    {"missing empty line", [] { return delete_line(BASE, 8); }, 8, empty_line_expected},
    {"length above the bytes", [] { return edit_line(BASE, 55, " 40 (28h)", " 41 (29h)"); }, 61,
     length_mismatch},
    {"length a line short", [] { return edit_line(BASE, 3, "512 (200h)", "496 (1f0h)"); }, 52,
     length_mismatch},
    {"length a byte short", [] { return edit_line(BASE, 3, "512 (200h)", "511 (1ffh)"); }, 52,
     length_mismatch},
    {"form feed in a page",
     [] { return BASE.substr(0, line_start(BASE, 20)) + "\f" + BASE.substr(line_start(BASE, 20)); },
     20, length_mismatch},
    {"length 513", [] { return edit_line(BASE, 3, "512 (200h)", "513 (201h)"); }, 3,
     length_over_sector_size},
    {"length 2^64", [] { return edit_line(BASE, 3, "512 (200h)", "18446744073709551616 (200h)"); },
     3, length_over_sector_size},
    {"length 0", [] { return edit_line(BASE, 55, " 40 (28h)", "  0 (0h)"); }, 55,
     length_out_of_range},
    {"sector decimal and hex differ", [] { return edit_line(BASE, 55, "2 (2h)", "2 (3h)"); }, 55,
     numbers_disagree},
    {"length decimal and hex differ", [] { return edit_line(BASE, 55, "40 (28h)", "40 (29h)"); },
     55, numbers_disagree},
    {"sector not consecutive", [] { return edit_line(BASE, 55, "   2 (2h)", "   3 (3h)"); }, 55,
     not_consecutive},
    {"sector 0", [] { return edit_line(BASE, 3, "   1 (1h)", "   0 (0h)"); }, 3,
     sector_out_of_range},
    {"sector 2^64",
     [] { return edit_line(BASE, 3, "   1 (1h)", "18446744073709551616 (10000000000000000h)"); }, 3,
     sector_out_of_range},
    {"leading zero", [] { return edit_line(BASE, 55, "   2 (2h)", "  02 (2h)"); }, 55,
     bad_page_header},
    {"upper-case hex in a header", [] { return edit_line(BASE, 3, "(200h)", "(200H)"); }, 3,
     bad_page_header},
    {"number out of its column", [] { return edit_line(BASE, 3, "Sector:    1", "Sector:   1"); },
     3, bad_page_header},
    {"name padded short", [] { return edit_line(BASE, 3, "DATA.BIN ", "DATA.BIN"); }, 3,
     bad_page_header},
    {"second header without its label", [] { return edit_line(BASE, 55, " File: ", " Fill: "); },
     55, bad_page_header},
    {"line too long", long_name_on_page_two, 55, line_too_long},
    {"cut short in a line", [] { return BASE.substr(0, line_start(BASE, 19) + 30); }, 19,
     cut_short},
    {"cut short at a line's start", [] { return BASE.substr(0, line_start(BASE, 20)); }, 20,
     cut_short},
    {"cut short before the last form feed", [] { return BASE.substr(0, BASE.size() - 1); }, 62,
     cut_short},
    {"a new page begun", [] { return BASE + "\r\n\n File: DATA.BIN"; }, 64, cut_short},
    // Text after the last form feed that is no part of a page: the listing is cut short there;
    // with a page after it, it is that page's fault.
    {"text after the last page's line ends", [] { return BASE + "\r\n\nmore\n"; }, 64, cut_short},
    {"text after a page's line ends, then a page",
     [] { return BASE + "\r\n\nmore\n" + page_of("DATA.BIN", 3, counting_bytes(8).data(), 8); }, 64,
     bad_page_header},
    {"text after a closing message", [] { return BASE + "Read error on F\nmore"; }, 63, cut_short},
    {"a form feed after a closing message", [] { return BASE + "Write error on F\n\f"; }, 63,
     cut_short},
    {"a closing message of another program", [] { return BASE + "xxd: No such file\n"; }, 62,
     cut_short},
    {"another program's text, more lines of it than a page has",
     [] {
       std::string text = BASE;
       for (int line = 0; line < 2400; ++line) text += "y\n";
       return text;
     },
     62, empty_line_expected},
    {"a summary that is no summary", [] { return BASE + "\r\n\nFound many times\n"; }, 64,
     cut_short},
    {"form feed missing", [] { return edit_line(BASE, 53, "\f", ""); }, 54, form_feed_expected},
    {"text after a form feed", [] { return edit_line(BASE, 53, "\f", "\fX"); }, 53,
     empty_line_expected},
    {"text where a form feed goes",
     [] {
       return BASE.substr(0, line_start(BASE, 53)) + "more\r\n" + BASE.substr(line_start(BASE, 53));
     },
     53, form_feed_expected},
    {"banner with another second line",
     [] { return "tulvo 1.0.0 - sector lister\r\nThis program does more.\r\n\r\n" + BASE; }, 2,
     not_a_listing},
    {"banner's first line with no version", [] { return "tulvo  - sector lister\n" + BASE; }, 1,
     not_a_listing},
    {"a prompt of another program", [] { return "Enter password: " + BASE; }, 1, not_a_listing},
    {"prompts in the wrong order", [] { return "Enter output device: Enter filename: " + BASE; }, 1,
     not_a_listing},
    {"prompts on the line above the header",
     [] { return std::string(BASE).insert(line_start(BASE, 2), "Enter filename: "); }, 2,
     not_a_listing},
    {"banner after the first page", [] { return BASE + "\r\n\ntulvo 1.0.0 - sector lister\r\n"; },
     64, cut_short},
    {"text in the first header's place", [] { return std::string("\r\n\nhello\r\n"); }, 3,
     not_a_listing},
    {"form feed first", [] { return "\f" + BASE; }, 1, not_a_listing},
    {"a lone line end", [] { return std::string("\n"); }, 1, not_a_listing},
    {"binary file",
     [] {
       const auto bytes = random_bytes(8192, 1);
       return std::string(
                  "\x7f"
                  "ELF\x02\x01\x01",
                  7) +
              std::string(bytes.begin(), bytes.end());
     },
     1, not_a_listing},
    {"repeat of another sector", [] { return squeezed(repeat_line(2, 4, 3)); }, 54,
     bad_repeat_line},
    {"run not after its page", [] { return squeezed(repeat_line(3, 4, 1)); }, 54, not_consecutive},
    {"run of one as a range",
     [] { return squeezed("\n Sectors 2-2 (2h-2h) are the same as sector 1\r\n", 3); }, 54,
     bad_repeat_line},
    {"run's decimal and hex differ",
     [] { return squeezed("\n Sectors 2-4 (2h-5h) are the same as sector 1\r\n"); }, 54,
     numbers_disagree},
    {"repeat line garbled",
     [] { return squeezed("\n Sectors 2-4 (2h-4h) are same as sector 1\r\n"); }, 54,
     bad_repeat_line},
    {"two repeat lines", [] { return squeezed(repeat_line(2, 4, 1) + repeat_line(5, 6, 1)); }, 55,
     form_feed_expected},
    {"page after a run out of order", [] { return squeezed(repeat_line(2, 4, 1), 4); }, 57,
     not_consecutive},
    // Sector 1, then a page of sectors 2-4 that could not be read (its line is line 58), then
    // sector 5 (its header on line 61).
    {"unreadable run of one as a range",
     [] { return unreadable(unreadable_line(2, 2).replace(2, 6, "Sectors 2-2 (2h-")); }, 58,
     bad_unreadable_line},
    {"unreadable run backwards", [] { return unreadable("\n Sectors 4-2 (4h-2h)" + CAUSE); }, 58,
     bad_unreadable_line},
    {"unreadable run's decimal and hex differ",
     [] { return unreadable("\n Sectors 2-4 (2h-5h)" + CAUSE); }, 58, numbers_disagree},
    {"unreadable sector in upper-case hex",
     [] { return unreadable("\n Sectors 2-10 (2h-Ah)" + CAUSE, 11); }, 58, bad_unreadable_line},
    {"unreadable sector with a leading zero",
     [] { return unreadable("\n Sectors 2-04 (2h-4h)" + CAUSE); }, 58, bad_unreadable_line},
    {"unreadable sector past 2^64",
     [] { return unreadable("\n Sectors 2-18446744073709551616 (2h-10000000000000000h)" + CAUSE); },
     58, sector_out_of_range},
    {"unreadable run not at its header's sector",
     [] { return unreadable(unreadable_line(3, 4), 5); }, 58, not_consecutive},
    {"page after an unreadable run out of order",
     [] { return unreadable(unreadable_line(2, 4), 4); }, 61, not_consecutive},
    {"page after an unreadable run missing one",
     [] { return unreadable(unreadable_line(2, 4), 6); }, 61, not_consecutive},
    {"unreadable without a cause",
     [] { return unreadable("\n Sectors 2-4 (2h-4h) could not be read: \r\n"); }, 58,
     bad_unreadable_line},
    {"unreadable without its colon",
     [] { return unreadable("\n Sectors 2-4 (2h-4h) could not be read\r\n"); }, 58,
     bad_unreadable_line},
    {"unreadable cause with a tab", [] { return unreadable(unreadable_line(2, 4, "I/O\terror")); },
     58, bad_unreadable_line},
    {"unreadable cause with an escape",
     [] { return unreadable(unreadable_line(2, 4, "\x1b[2Jerror")); }, 58, bad_unreadable_line},
    {"unreadable cause with DEL", [] { return unreadable(unreadable_line(2, 4, "err\x7f")); }, 58,
     bad_unreadable_line},
    {"unreadable cause with a CR inside",
     [] { return unreadable(unreadable_line(2, 4, "Input\rerror")); }, 58, bad_unreadable_line},
    {"unreadable cause past the line limit",
     [] { return unreadable(unreadable_line(2, 4, std::string(MAX_LINE_LENGTH, 'e'))); }, 58,
     line_too_long},
    {"unreadable run with a short length",
     [] {
       // Built by hand because unreadable() fixes the length at 512. A run of several sectors
       // needs full ones, so 511 with sectors 2-4 is a fault, found at the line that gives the
       // run; a single unreadable sector may be short.
       return page_of("DATA.BIN", 1, counting_bytes(512).data(), 512) +
              unreadable_page("DATA.BIN", 2, 4, 511);
     },
     58, length_mismatch},
    {"repeat line after an unreadable line",
     [] { return unreadable(unreadable_line(2, 4) + repeat_line(5, 6, 4), 7); }, 59,
     form_feed_expected},
    {"unreadable line after a dump line",
     [] {
       std::string page = page_of("DATA.BIN", 1, counting_bytes(32).data(), 32);
       return page.insert(page.find("*\r\n", page.find("   0  * ")) + 3,
                          unreadable_line(1, 1).substr(1));
     },
     7, bad_dump_line},
    {"unreadable line in the empty line's place",
     [] {
       std::string listing = unreadable(unreadable_line(2, 4));
       return listing.erase(listing.find("\n Sectors 2-4"), 1);
     },
     57, empty_line_expected},
    // Sector 1 with the line of a --find or --compare listing (line 54), then sector 2.
    {"found past the page", [] { return squeezed("\n Found at offset 200 (byte 512)\r\n", 2); }, 54,
     bad_found_line},
    {"found in upper-case hex", [] { return squeezed("\n Found at offset 1FE (byte 510)\r\n", 2); },
     54, bad_found_line},
    {"found before the input's start",
     [] { return squeezed("\n Found at offset 10 (byte 5)\r\n", 2); }, 54, bad_found_line},
    {"found and none more",
     [] { return squeezed("\n Found at offset 1 (byte 1) and 0 more\r\n", 2); }, 54,
     bad_found_line},
    {"found more than the page holds",
     [] { return squeezed("\n Found at offset 1fe (byte 510) and 2 more\r\n", 2); }, 54,
     bad_found_line},
    {"found line cut short", [] { return squeezed("\n Found at offset 1fe (byte 510\r\n", 2); }, 54,
     bad_found_line},
    {"differs in no byte",
     [] { return squeezed("\n Differs from x in 0 bytes, first at offset 0\r\n", 2); }, 54,
     bad_differs_line},
    {"differs in 1 bytes",
     [] { return squeezed("\n Differs from x in 1 bytes, first at offset 0\r\n", 2); }, 54,
     bad_differs_line},
    {"differs past the page",
     [] { return squeezed("\n Differs from x in 3 bytes, first at offset 1fe\r\n", 2); }, 54,
     bad_differs_line},
    {"differs from no name",
     [] { return squeezed("\n Differs from  in 2 bytes, first at offset 1\r\n", 2); }, 54,
     bad_differs_line},
    {"other ends past the page",
     [] { return squeezed("\n Differs from x, which ends at offset 200 of this sector\r\n", 2); },
     54, bad_differs_line},
    {"other's sector not the page's",
     [] { return squeezed("\n Sector 2 (2h) of x could not be read: Input/output error\r\n", 2); },
     54, bad_differs_line},
    {"other's sector without a cause",
     [] { return squeezed("\n Sector 1 (1h) of x could not be read: \r\n", 2); }, 54,
     bad_differs_line},
    {"two lines of why",
     [] { return squeezed("\n Found at offset 0 (byte 0)\r\n Found at offset 0 (byte 0)\r\n", 2); },
     55, form_feed_expected},
    {"a page again", [] { return BASE + page_of("DATA.BIN", 2, counting_bytes(8).data(), 8); }, 64,
     not_consecutive},
    {"a page after a gap", [] { return squeezed("", 3); }, 55, not_consecutive},
};

// Runs every entry at five chunk sizes, since the parser keeps its state between chunks and a
// line, a number or a CR LF pair may be cut anywhere. The line and the fault must not depend on
// where the cuts fall.
TEST(RestoreFaults, EachNamedAtItsLine) {
  for (const auto& c : FAULT_CASES) {
    const std::string listing = c.listing();
    // One byte at a time cuts at every possible place; size() + 1 hands the whole listing over in
    // one piece.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{5}, std::size_t{81}, std::size_t{4096}, listing.size() + 1}) {
      const parse_result result = parse_in_chunks(listing, chunk);
      EXPECT_FALSE(result.finished) << c.what;
      EXPECT_EQ(result.error.line, c.line) << c.what << ", chunks of " << chunk;
      // Comparing phrases makes a failure readable in the output. It is as strict as comparing the
      // enum values, because PhrasesAreOnePerFault checks that no two faults share a phrase.
      EXPECT_EQ(fault_phrase(result.error.fault), fault_phrase(c.fault))
          << c.what << ", chunks of " << chunk;
    }
  }
}

TEST(RestoreFaults, PagesBeforeTheFaultAreHandedBack) {
  const parse_result result = parse_in_chunks(edit_line(BASE, 61, "20 21", "20 2x"), 100);
  // Stops the test on a wrong count, since pages[0] below needs a page to exist.
  ASSERT_EQ(result.pages.size(), 1U);
  EXPECT_EQ(result.pages[0].first, 1U);
  EXPECT_EQ(result.error.line, 61U);
}

// The control for the table: if BASE, or a listing with a correct run line, were refused by
// itself, the cases above could pass without their damage being noticed.
TEST(RestoreFaults, BaseListingItselfPasses) {
  const parse_result result = parse_in_chunks(BASE, 4096);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(bytes_of(result.pages), counting_bytes(552));
  // The run 2-4 repeats sector 1 and sector 5 follows it, so this is the well-formed twin of the
  // repeat line cases.
  EXPECT_TRUE(parse_in_chunks(squeezed(repeat_line(2, 4, 1)), 7).finished);
}

// The lines that say why --find or --compare listed a page carry no bytes: the page reads as
// it would without them. Names may hold what the lines' own words are.
TEST(RestoreFaults, LinesOfWhyPass) {
  // Several lines sit exactly at a limit. From offset 1 a 512-byte sector has 511 places left, so
  // one find and 510 more just fit; 1ff is the last offset; 512 bytes from offset 0 is the whole
  // sector. In the fifth line the name itself contains "in 2 bytes, first at offset 3", so the
  // real count must be taken from the end of the line.
  for (const std::string line : {
           "\n Found at offset 0 (byte 0)\r\n",
           "\n Found at offset 1ff (byte 18446744073709551615)\r\n",
           "\n Found at offset 1 (byte 1) and 510 more\r\n",
           "\n Differs from old.img in 1 byte, first at offset 1ff\r\n",
           "\n Differs from a in 2 bytes, first at offset 3 in 512 bytes, first at offset 0\r\n",
           "\n Differs from b, which ends at offset 0 of this sector\r\n",
           "\n Differs from c, which ends at offset 1ff of this sector\r\n",
           "\n Sector 1 (1h) of /dev/sdb could not be read: Input/output error\r\n",
       }) {
    // Chunks of 3 split the words and numbers of the line. Sector 2 must come next, as the line
    // covers no further sectors.
    const parse_result result = parse_in_chunks(squeezed(line, 2), 3);
    EXPECT_TRUE(result.finished) << line;
    ASSERT_EQ(result.pages.size(), 2U) << line;
    // A repeat line would raise `last`; these lines must leave the page standing for sector 1
    // alone.
    EXPECT_EQ(result.pages[0].last, 1U) << line;
    // The expected bytes come from the same two pages without the line between them.
    EXPECT_EQ(bytes_of(result.pages), bytes_of(parse_in_chunks(squeezed("", 2), 4096).pages));
  }
}

TEST(RestoreFaults, PhrasesAreOnePerFault) {
  // This relies on bad_field_line being the last fault and on the values counting up from 0. A
  // fault added after it has to be named here instead, together with a phrase of its own in the
  // table.
  EXPECT_EQ(LISTING_FAULT_PHRASES.size(), static_cast<std::size_t>(bad_field_line) + 1);
  // Phrases are looked up by the fault's value, so these two spelled-out ones would show a table
  // that has slipped against the enum, which the size and uniqueness checks cannot.
  EXPECT_EQ(fault_phrase(not_a_listing), "not a listing");
  EXPECT_EQ(fault_phrase(cut_short), "cut short");
  for (std::size_t i = 0; i < LISTING_FAULT_PHRASES.size(); ++i) {
    // Starting at i + 1 compares each pair once and keeps a phrase from being compared with
    // itself.
    for (std::size_t j = i + 1; j < LISTING_FAULT_PHRASES.size(); ++j) {
      EXPECT_NE(LISTING_FAULT_PHRASES[i], LISTING_FAULT_PHRASES[j]);
    }
  }
}

}  // namespace
