// The listing parser: every listing the renderer writes reads back to its bytes, however it is
// cut into chunks and whatever its line ends became; every fault is named at its line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "restore/full_line_reader.h"
#include "restore/line_readers.h"
#include "restore/parser.h"
#include "support/listing_builder.h"

namespace {

void expect_restores(const std::string& listing, const std::vector<unsigned char>& data,
                     std::uint64_t first, std::size_t chunk_size = 1 << 16) {
  const parse_result result = parse_in_chunks(listing, chunk_size);
  ASSERT_TRUE(result.finished) << "line " << result.error.line << ": "
                               << fault_phrase(result.error.fault);
  EXPECT_EQ(bytes_of(result.pages), data);
  if (!result.pages.empty()) {
    EXPECT_EQ(result.pages.front().first, first);
  }
}

TEST(RestoreParser, RandomDataOfManySizes) {
  for (const std::size_t size :
       {1, 2, 15, 16, 17, 31, 32, 33, 255, 496, 511, 512, 513, 1023, 1024, 1536, 5000, 65536 + 7}) {
    const auto data = random_bytes(size, static_cast<unsigned>(size));
    expect_restores(listing_of(data, {}), data, 1);
  }
}

TEST(RestoreParser, EmptyListingRestoresNothing) {
  const parse_result result = parse_in_chunks("", 1);
  EXPECT_TRUE(result.finished);
  EXPECT_TRUE(result.pages.empty());
}

TEST(RestoreParser, PagesCarryTheirSectorNumbers) {
  const auto data = random_bytes(3 * 512 + 10, 7);
  const parse_result result = parse_in_chunks(listing_of(data, {}), 4096);
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.pages.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result.pages[i].first, i + 1);
    EXPECT_EQ(result.pages[i].last, i + 1);
    EXPECT_EQ(result.pages[i].count, i < 3 ? 512U : 10U);
  }
}

TEST(RestoreParser, RangeStartsAtItsFirstSector) {
  const auto data = random_bytes(1024, 3);
  // The last: its second sector ends 512 bytes short of the largest file.
  for (const std::uint64_t first :
       {std::uint64_t{4}, std::uint64_t{99999}, (std::uint64_t{1} << 54) - 2}) {
    listing_shape shape;
    shape.first = first;
    expect_restores(listing_of(data, shape), data, first);
  }
}

TEST(RestoreParser, ShortSectorsAnywhere) {
  const auto data = random_bytes(512 + 100 + 512 + 1 + 300 + 17, 11);
  listing_shape shape;
  shape.lengths = {512, 100, 512, 1, 300, 17};
  expect_restores(listing_of(data, shape), data, 1);
}

TEST(RestoreParser, SqueezedRunsOfOneAndOfMany) {
  // Sectors (1-based) given by their first byte and one more; all others zero.
  std::vector<unsigned char> data(SECTOR_SIZE * 12, 0);
  const auto set = [&data](std::size_t sector, std::size_t at, unsigned char value) {
    data[(sector - 1) * SECTOR_SIZE + at] = value;
  };
  set(1, 0, 1);  // sector 1 differs from the zero sectors 2..5: a run of 3 after sector 2
  set(6, 0, 2);  // sector 6, and sector 7 repeats it: a run of one
  set(7, 0, 2);
  for (std::size_t sector = 8; sector <= 12; ++sector) set(sector, 100, 3);  // 9..12 repeat 8
  listing_shape shape;
  shape.squeeze = true;
  const std::string listing = listing_of(data, shape);
  ASSERT_NE(listing.find("\n Sectors 3-5 (3h-5h) are the same as sector 2\r\n\f"),
            std::string::npos);
  ASSERT_NE(listing.find("\n Sector 7 (7h) is the same as sector 6\r\n\f"), std::string::npos);
  ASSERT_NE(listing.find("\n Sectors 9-12 (9h-ch) are the same as sector 8\r\n\f"),
            std::string::npos);
  expect_restores(listing, data, 1);
  const parse_result result = parse_in_chunks(listing, 1000);
  ASSERT_EQ(result.pages.size(), 4U);
  const std::uint64_t runs[4][2] = {{1, 1}, {2, 5}, {6, 7}, {8, 12}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result.pages[i].first, runs[i][0]);
    EXPECT_EQ(result.pages[i].last, runs[i][1]);
  }
}

TEST(RestoreParser, SqueezedShortSectorAndHugeRun) {
  // A run of short sectors repeats the length too, and their bytes follow each other: sector 10
  // is at 9 × 512, sector 14 at 4608 + 4 × 33. A run may reach the largest file's end, not past.
  const std::vector<unsigned char> bytes(33, 0x5a);
  const std::uint64_t last = 13 + (MAX_FILE_END - 4740) / 33;
  const auto listing = [&](std::uint64_t run_end) {
    std::string page = page_of("P", 10, bytes.data(), bytes.size());
    page.insert(page.size() - 1, repeat_line(11, 13, 10));
    std::string end = page_of("P", 14, bytes.data(), bytes.size());
    end.insert(end.size() - 1, repeat_line(15, run_end, 14));
    return page + end;
  };
  const parse_result result = parse_in_chunks(listing(last), 64);
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.pages.size(), 2U);
  EXPECT_EQ(result.pages[0].last, 13U);
  EXPECT_EQ(result.pages[0].count, 33U);
  EXPECT_EQ(result.pages[0].offset, 9U * 512);
  EXPECT_EQ(result.pages[1].first, 14U);
  EXPECT_EQ(result.pages[1].offset, 4740U);
  EXPECT_EQ(result.pages[1].last, last);
  const parse_result past = parse_in_chunks(listing(last + 1), 64);
  EXPECT_FALSE(past.finished);
  EXPECT_EQ(past.error.line, 22U);  // each page of 33 bytes is 11 lines
  EXPECT_EQ(past.error.fault, listing_fault::sector_out_of_range);
}

TEST(RestoreParser, ConvertedLineEnds) {
  const auto data = random_bytes(2000, 5);
  listing_shape shape;
  shape.lengths = {512, 300};
  const std::string listing = listing_of(data, shape);
  expect_restores(with_crs_before_lfs(listing), data, 1);
  expect_restores(without_crs(listing), data, 1);
  expect_restores(with_crs_before_lfs(with_crs_before_lfs(listing)), data, 1);
}

TEST(RestoreParser, EveryChunkSizeReadsTheSame) {
  std::vector<unsigned char> data = random_bytes(512 * 3 + 40, 9);
  std::copy(data.begin(), data.begin() + 512, data.begin() + 512);  // sector 2 repeats sector 1
  listing_shape shape;
  shape.squeeze = true;
  shape.first = 7;
  const std::string listing = listing_of(data, shape);
  for (const std::string& form : {listing, with_crs_before_lfs(listing), without_crs(listing)}) {
    for (std::size_t chunk = 1; chunk <= 400; ++chunk) {
      expect_restores(form, data, 7, chunk);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RestoreParser, EditedCellRestoresAsEdited) {
  const std::vector<unsigned char> data = {0x48, 0x65, 0x6c, 0x6c, 0x6f};
  std::string listing = listing_of(data, {});
  const std::size_t cell = listing.find("48 65 6c");
  ASSERT_NE(cell, std::string::npos);
  listing.replace(cell, 8, "4A 00 6c");  // upper case is hex too; the characters stay "Hello"
  expect_restores(listing, {0x4a, 0x00, 0x6c, 0x6c, 0x6f}, 1);
}

TEST(RestoreParser, NameMayHoldAnythingButLineBreaks) {
  const auto data = random_bytes(600, 13);
  for (const std::string& name :
       {std::string(""), std::string("a  Sector:    1 (1h)  Length:  16 (10h)"),
        std::string(31, ' '), std::string(300, 'n'), std::string("\x01\x7f\xff*    *", 9)}) {
    listing_shape shape;
    shape.name = name;
    expect_restores(listing_of(data, shape), data, 1);
  }
}

// Every byte value in every cell, and every byte value in each column of the cells: both ways
// of reading a full line's cells agree, take any hex digit and nothing else where a digit goes,
// and only the separator where one goes.
TEST(RestoreParser, CellReadersAgree) {
  std::vector<unsigned char> bytes(LINE_BYTES);
  for (unsigned first = 0; first < 256; first += LINE_BYTES) {
    for (std::size_t i = 0; i < LINE_BYTES; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    const std::string page = page_of("F", 1, bytes.data(), LINE_BYTES);
    const std::string cells = page.substr(page.find("   0  * ") + 8, 48);
    unsigned char portable[LINE_BYTES];
    unsigned char vector[LINE_BYTES];
    ASSERT_TRUE(read_full_cells_portable(cells.data(), portable));
    EXPECT_EQ(std::vector<unsigned char>(portable, portable + LINE_BYTES), bytes);
    if (!cpu_has_ssse3()) continue;
    ASSERT_TRUE(read_full_cells_ssse3(cells.data(), vector));
    EXPECT_EQ(std::vector<unsigned char>(vector, vector + LINE_BYTES), bytes);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      for (unsigned value = 0; value < 256; ++value) {
        std::string edited = cells;
        edited[column] = static_cast<char>(value);
        const bool taken = read_full_cells_portable(edited.data(), portable);
        ASSERT_EQ(read_full_cells_ssse3(edited.data(), vector), taken) << column << " " << value;
        const bool allowed = column % 3 == 2 ? static_cast<char>(value) == cells[column]
                                             : std::isxdigit(static_cast<int>(value)) != 0;
        EXPECT_EQ(taken, allowed) << column << " " << value;
        if (taken) {
          EXPECT_EQ(std::memcmp(portable, vector, LINE_BYTES), 0);
        }
      }
    }
  }
}

}  // namespace

// Pages of sectors that could not be read, as a keep-going listing has them: they stand for
// their sectors without bytes, in every place and form a listing can have them.
TEST(RestoreParser, UnreadableSectorsPages) {
  const auto data = random_bytes(SECTOR_SIZE * 12 + 100, 31);  // 13 sectors, the last short
  struct good_case {
    const char* what;
    std::vector<std::uint64_t> unreadable;
    bool squeeze;
  };
  const good_case cases[] = {
      {"one in the middle", {5}, false},
      {"a run in the middle", {4, 5, 6, 7}, false},
      {"the first", {1}, false},
      {"the first two", {1, 2}, false},
      {"the short last one, on a page of its own", {11, 12, 13}, false},
      {"every one", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, false},
      {"two runs apart", {2, 3, 9, 10}, false},
      {"squeezed, between repeats", {6}, true},
  };
  std::vector<unsigned char> repeating = data;
  for (std::size_t sector = 1; sector < 10; ++sector) {  // sectors 1..10 repeat each other
    std::copy_n(data.begin(), SECTOR_SIZE,
                repeating.begin() + static_cast<std::ptrdiff_t>(sector * SECTOR_SIZE));
  }
  for (const auto& c : cases) {
    listing_shape shape;
    shape.unreadable = c.unreadable;
    shape.squeeze = c.squeeze;
    const auto& bytes = c.squeeze ? repeating : data;
    const std::string listing = listing_of(bytes, shape);
    const auto expected = with_unreadable_marked(bytes, shape);
    for (const std::string& form : {listing, with_crs_before_lfs(listing), without_crs(listing)}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const parse_result result = parse_in_chunks(form, chunk);
        ASSERT_TRUE(result.finished)
            << c.what << ": line " << result.error.line << ": " << fault_phrase(result.error.fault);
        EXPECT_EQ(bytes_of(result.pages), expected) << c.what;
      }
    }
  }
}

TEST(RestoreParser, UnreadablePageSaysItsRunAndLine) {
  // Sector 1, then sectors 2-4 unreadable (the line is line 58: the page opens on line 53 with
  // sector 1's form feed), then sector 5 short and unreadable, alone.
  const auto bytes = random_bytes(SECTOR_SIZE, 32);
  const std::string listing = page_of("F", 1, bytes.data(), SECTOR_SIZE) +
                              unreadable_page("F", 2, 4) + unreadable_page("F", 5, 5, 77);
  const parse_result result = parse_in_chunks(listing, 100);
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.pages.size(), 3U);
  EXPECT_EQ(result.pages[0].unreadable_line, 0U);
  EXPECT_EQ(result.pages[1].first, 2U);
  EXPECT_EQ(result.pages[1].last, 4U);
  EXPECT_EQ(result.pages[1].count, SECTOR_SIZE);
  EXPECT_EQ(result.pages[1].unreadable_line, 58U);
  EXPECT_EQ(result.pages[2].first, 5U);
  EXPECT_EQ(result.pages[2].last, 5U);
  EXPECT_EQ(result.pages[2].count, 77U);
  EXPECT_EQ(result.pages[2].unreadable_line, 58U + 6);
}

TEST(RestoreParser, UnreadableLinesTheProgramMayWrite) {
  // Causes are the system's text in any language; numbers go up to the last sector there is.
  const std::string french = std::string("Erreur d'entr\xc3\xa9") + "e/sortie";
  const std::string causes[] = {"Input/output error", "No medium found", french, "x",
                                std::string(MAX_LINE_LENGTH - 80, 'e')};
  for (const std::string& cause : causes) {
    const std::string page = unreadable_page("D", 7, 9, SECTOR_SIZE, unreadable_line(7, 9, cause));
    const parse_result result = parse_in_chunks(page, 33);
    EXPECT_TRUE(result.finished) << cause.substr(0, 40) << ": " << fault_phrase(result.error.fault);
  }
  const std::uint64_t largest = (std::uint64_t{1} << 54) - 1;  // ends 512 bytes short of 2^63
  const std::string last = unreadable_page("D", largest - 1, largest);
  ASSERT_NE(last.find(" Sectors 18014398509481982-18014398509481983 "
                      "(3ffffffffffffeh-3fffffffffffffh) could not be read: "),
            std::string::npos);
  const parse_result result = parse_in_chunks(last, 1000);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.pages.at(0).last, largest);
}

namespace {

// Listings of larger sectors read back with their size in force: short sectors, squeezed runs,
// unreadable runs, CRs before LFs, chunks that cut anywhere, and the four-digit offsets of
// sectors above 4096 bytes.
TEST(RestoreParser, EverySectorSize) {
  for (std::size_t size = 1024; size <= 65536; size *= 2) {
    auto data = random_bytes(size * 5 + size / 2 + 3, static_cast<unsigned>(size));
    std::copy_n(data.begin(), size, data.begin() + static_cast<std::ptrdiff_t>(size));  // 2 = 1
    for (const bool squeeze : {false, true}) {
      listing_shape shape;
      shape.sector_size = size;
      shape.first = 3;
      shape.squeeze = squeeze;
      shape.lengths = {size, size, 17, size};
      shape.unreadable = {7, 8};
      const std::string listing = listing_of(data, shape);
      const auto expected = with_unreadable_marked(data, shape);
      for (const std::string& form : {listing, with_crs_before_lfs(listing)}) {
        for (const std::size_t chunk : {std::size_t{13}, std::size_t{65536}}) {
          const parse_result result = parse_in_chunks(form, chunk, sized(size));
          ASSERT_TRUE(result.finished)
              << size << ": line " << result.error.line << ": " << fault_phrase(result.error.fault);
          EXPECT_EQ(bytes_of(result.pages), expected) << size;
          EXPECT_EQ(result.pages.front().first, 3U);
        }
      }
    }
  }
}

// A listing of larger sectors whose headers name no size (an older one) read with a smaller
// size in force is refused at its first header; a length past every size, or 0, is refused at
// any size.
TEST(RestoreParser, PageLongerThanTheSizeInForce) {
  const auto data = random_bytes(4096 + 10, 5);
  listing_shape shape;
  shape.sector_size = 4096;
  shape.old_form = true;
  const std::string listing = listing_of(data, shape);
  for (const std::size_t size : {std::size_t{512}, std::size_t{2048}}) {
    const parse_result result = parse_in_chunks(listing, 100, sized(size));
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(result.error.line, 3U);
    EXPECT_EQ(result.error.fault, listing_fault::length_over_sector_size);
  }
  EXPECT_TRUE(parse_in_chunks(listing, 100, sized(8192)).finished);
  const header_fields at_most = read_header_line(
      " File: F                                 Sector:    1 (1h)  Length: 65536 (10000h)", 65536);
  EXPECT_EQ(at_most.fault, listing_fault::none);
  EXPECT_EQ(at_most.count, 65536U);
  EXPECT_EQ(read_header_line(" File: F                                 Sector:    1 (1h)  Length: "
                             "65537 (10001h)",
                             65536)
                .fault,
            listing_fault::length_over_sector_size);
  EXPECT_EQ(
      read_header_line(
          " File: F                                 Sector:    1 (1h)  Length:   0 (0h)", 65536)
          .fault,
      listing_fault::length_out_of_range);
}

// Four-digit offsets are checked as three-digit ones are.
TEST(RestoreParser, WideLinesAreChecked) {
  const auto data = random_bytes(8192, 8);
  listing_shape shape;
  shape.sector_size = 8192;
  const std::string listing = listing_of(data, shape);
  const std::size_t at = listing.find("\n 1010  * ");
  ASSERT_NE(at, std::string::npos);
  const auto line_of = [&](std::size_t offset) {
    return static_cast<std::uint64_t>(
        std::count(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(offset), '\n') +
        1);
  };
  struct wide_case {
    const char* what;
    std::string from;
    std::string to;
    listing_fault fault;
  };
  const wide_case cases[] = {
      {"wrong offset", " 1010  * ", " 1020  * ", listing_fault::wrong_offset},
      {"three columns", " 1010  * ", " 010  * ", listing_fault::wrong_offset},
      {"no leading space", " 1010  * ", "1010  * ", listing_fault::bad_dump_line},
      {"bad hex digit", " 1010  * ", " 1010  * x", listing_fault::bad_hex_digit},
  };
  for (const auto& c : cases) {
    std::string edited = listing;
    edited.replace(at + 1, c.from.size(), c.to);
    if (c.fault == listing_fault::bad_hex_digit) edited.erase(at + 1 + c.to.size(), 1);
    const parse_result result = parse_in_chunks(edited, 4096, sized(8192));
    EXPECT_FALSE(result.finished) << c.what;
    EXPECT_EQ(result.error.line, line_of(at + 1)) << c.what;
    EXPECT_EQ(result.error.fault, c.fault) << c.what << ": " << fault_phrase(result.error.fault);
  }
}

}  // namespace
