/*
 * Writes listings through the buffered stream to a temporary file and compares what is read back
 * with reference pages. Pages may wait in the buffer, so each test flushes before it reads the
 * file or asks about failure. The held-page tests follow a fixed order: list a page, hold its form
 * feed, then end the held page, which writes the repeat line if there is one and the form feed
 * after it. Other tests cover the largest sectors, a device that refuses writes, and colour.
 */
#include "list/listing_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "list/listing_limits.h"
#include "support/reference_page.h"

namespace {

// Goes back to the start first, since the writes left the file offset at the end. A read error
// ends the loop like the end of the file, and then shows as text missing from the comparison.
std::string read_back(int fd) {
  std::string written;
  char chunk[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got = 0; (got = read(fd, chunk, sizeof chunk)) > 0;) written.append(chunk, got);
  return written;
}

// Hands out a duplicate, so the caller can close its descriptor without touching the FILE. A
// result of -1 means no file, which the tests catch before they use it.
int temporary_file() {
  std::FILE* file = std::tmpfile();
  return file == nullptr ? -1 : dup(fileno(file));
}

TEST(ListingStream, HoldsPagesUntilFlushedAndKeepsTheirOrder) {
  std::vector<unsigned char> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  // The second name makes every header more than 100000 bytes long, so pages far larger than their
  // dumps go through the buffer too.
  for (const std::string& name : {std::string("short"), std::string(100000, 'y')}) {
    const int fd = temporary_file();
    ASSERT_GE(fd, 0);
    listing_stream listing = make_listing_stream(fd, name, SECTOR_SIZE);
    std::string expected;
    // Enough pages to fill the buffer more than once.
    for (std::uint64_t sector = 1; sector <= 120; ++sector) {
      // Pages of 1 and 300 bytes take turns, so neighbouring pages differ in length and a page put
      // at a wrong place in the buffer would show.
      const std::size_t count = sector % 2 == 0 ? bytes.size() : 1;
      list_sector(listing, name, sector, bytes.data(), count);
      expected += reference_page(name, sector, bytes.data(), count);
    }
    ASSERT_TRUE(flush_listing(listing));
    EXPECT_EQ(read_back(fd), expected);
    close(fd);
  }
}

// The buffer takes whole pages of the largest sector, one after another.
TEST(ListingStream, LargestSectorsGoOutWhole) {
  std::vector<unsigned char> bytes(65536);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13);
  const int fd = temporary_file();
  ASSERT_GE(fd, 0);
  listing_stream listing = make_listing_stream(fd, "big", 65536);
  std::string expected;
  for (std::uint64_t sector = 1; sector <= 5; ++sector) {
    // The last sector is short, and its 4097 bytes are one more than 256 full lines, so the page
    // ends in a line with a single cell.
    const std::size_t count = sector == 5 ? 4097 : bytes.size();
    list_sector(listing, "big", sector, bytes.data(), count);
    expected += reference_page("big", sector, bytes.data(), count, 65536);
  }
  ASSERT_TRUE(flush_listing(listing));
  EXPECT_EQ(read_back(fd), expected);
  close(fd);
}

// On Linux /dev/full opens normally but fails every write for lack of space, so the error comes
// from writing and not from opening.
TEST(ListingStream, TheFirstFailedWriteEndsTheStream) {
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  listing_stream listing = make_listing_stream(fd, "x", SECTOR_SIZE);
  const unsigned char byte = 0;
  list_sector(listing, "x", 1, &byte, 1);
  EXPECT_FALSE(flush_listing(listing));
  EXPECT_TRUE(listing_failed(listing));
  list_sector(listing, "x", 2, &byte, 1);
  // The page listed after the failure is dropped: nothing waits in the buffer for a later flush.
  EXPECT_EQ(listing.used, 0U);
  close(fd);
}

// A held page gets its repeat line, then its form feed, even across a flush in between.
TEST(ListingStream, HeldFormFeedComesBackWithTheRepeatLine) {
  const int fd = temporary_file();
  ASSERT_GE(fd, 0);
  listing_stream listing = make_listing_stream(fd, "z", SECTOR_SIZE);
  const unsigned char bytes[4] = {1, 2, 3, 4};
  list_sector(listing, "z", 1, bytes, 4);
  hold_form_feed(listing);
  // The page goes out here without its form feed. Bytes already written can't be taken back, so
  // the stream has to remember that one is still owed.
  ASSERT_TRUE(flush_listing(listing));
  end_held_page(listing, 2, 9);
  list_sector(listing, "z", 10, bytes, 2);
  hold_form_feed(listing);
  end_held_page(listing, 11, 10);  // no run: only the form feed
  ASSERT_TRUE(flush_listing(listing));
  std::string page1 = reference_page("z", 1, bytes, 4);
  // The form feed is the page's last character, so inserting at size() - 1 puts the repeat line
  // just before it.
  page1.insert(page1.size() - 1, "\n Sectors 2-9 (2h-9h) are the same as sector 1\r\n");
  EXPECT_EQ(read_back(fd), page1 + reference_page("z", 10, bytes, 2));
  close(fd);
}

}  // namespace

// In colour: the header bold, a page line in its style (red where it says sectors could not be
// read), a held page's repeat line too; stripped of the escapes, the plain pages.
TEST(ListingStream, ColouredPagesAndTheirLines) {
  const std::vector<unsigned char> bytes(20, 0x41);
  const int fd = temporary_file();
  ASSERT_GE(fd, 0);
  listing_stream listing = make_listing_stream(fd, "F", SECTOR_SIZE);
  // Set before the first page, so that every header and line in the file is coloured.
  listing.coloured = true;
  list_unreadable(listing, "F", 1, 2, SECTOR_SIZE, "Input/output error");
  // This line comes out red and that of sector 4 blue. Of the two calls, only this one passes the
  // extra argument that ends in true.
  list_sector_with_line(listing, "F", 3, bytes.data(), bytes.size(), "\n Sector 3 (3h) of O\r\n",
                        {nullptr, nullptr, 0, true});
  list_sector_with_line(listing, "F", 4, bytes.data(), bytes.size(), "\n Found at offset 0\r\n");
  list_sector(listing, "F", 5, bytes.data(), bytes.size());
  hold_form_feed(listing);
  end_held_page(listing, 6, 7);
  ASSERT_TRUE(flush_listing(listing));
  const std::string written = read_back(fd);
  close(fd);
  // The reference header begins with CR LF LF. Those three characters are cut off and put back in
  // front of the escape, as the bold starts after the line breaks.
  const std::string header = "\r\n\n\x1b[1m" + reference_header("F", 1, SECTOR_SIZE).substr(3);
  // The last three characters, the closing CR LF LF, are left out because the plain reference has
  // no escape that ends the bold.
  EXPECT_EQ(written.substr(0, header.size() - 3), header.substr(0, header.size() - 3));
  // In each line the colour starts after the LF and ends before the CR LF, and the form feed
  // follows at once.
  for (const std::string line :
       {"\n\x1b[1;31m Sectors 1-2 (1h-2h) could not be read: Input/output error\x1b[0m\r\n\f",
        "\n\x1b[1;31m Sector 3 (3h) of O\x1b[0m\r\n\f",
        "\n\x1b[1;34m Found at offset 0\x1b[0m\r\n\f",
        "\n\x1b[1;34m Sectors 6-7 (6h-7h) are the same as sector 5\x1b[0m\r\n\f"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  std::string plain;
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at] == '\x1b') {
      // Moves to the m that ends the escape, and the loop's own step then passes it.
      at = written.find('m', at);
      continue;
    }
    plain += written[at];
  }
  const std::string page = reference_page("F", 3, bytes.data(), bytes.size());
  // With the escapes gone, sector 3 must be the plain page with its line between the dump and the
  // form feed.
  EXPECT_NE(plain.find(page.substr(0, page.size() - 1) + "\n Sector 3 (3h) of O\r\n\f"),
            std::string::npos);
}
