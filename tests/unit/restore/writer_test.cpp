// The restore writer on real files: where the bytes land, what stays, and that a bad listing
// read from a file never reaches OUTPUT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "restore/restore.h"
#include "support/listing_builder.h"

namespace {

// A file in the temporary folder, removed with its descriptor.
struct temp_file {
  std::string path;
  int fd;
  explicit temp_file(std::string_view content) : path("/tmp/restore_test.XXXXXX"), fd(-1) {
    fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    write_all(content);
    lseek(fd, 0, SEEK_SET);
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file() {
    close(fd);
    unlink(path.c_str());
  }
  void write_all(std::string_view content) const {
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  [[nodiscard]] std::string content() const {
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
  }
};

std::string as_text(const std::vector<unsigned char>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// An opener that hands out `fd` as given and counts its calls.
struct counting_opener {
  restore_target target;
  int calls = 0;
  restore_opener opener() {
    return [this] {
      ++calls;
      return target;
    };
  }
};

// Restores the listing on `fd` with the bounds of the largest file, without waits or signals.
restore_outcome restore_from(int fd, bool regular_file, const restore_opener& open,
                             const listing_bounds& bounds = {}) {
  return restore_listing({fd, regular_file, false, nullptr, nullptr}, bounds, open);
}

TEST(RestoreWriter, RangeLandsAtItsSectorsAndKeepsHeadAndTail) {
  const std::string image(SECTOR_SIZE * 10, '\xee');
  const auto data = random_bytes(1024, 21);
  listing_shape shape;
  shape.first = 4;
  const temp_file listing(listing_of(data, shape));
  const temp_file output(image);
  counting_opener open{make_restore_target(output.fd, false)};
  ASSERT_TRUE(open.target.positioned);
  const restore_outcome outcome = restore_from(listing.fd, true, open.opener());
  EXPECT_EQ(outcome.result, restore_result::restored);
  EXPECT_EQ(open.calls, 1);
  std::string expected = image;
  expected.replace(SECTOR_SIZE * 3, 1024, as_text(data));
  EXPECT_EQ(output.content(), expected);
}

// With 4096-byte sectors page S lands at (S - 1) * 4096; a squeezed run of zeros past the end
// becomes a hole of whole 4096-byte sectors.
TEST(RestoreWriter, LargerSectorsLandAtTheirOwnPlaces) {
  constexpr std::size_t SIZE = 4096;
  const std::string image(SIZE * 10, '\xee');
  const auto data = random_bytes(SIZE + 300, 22);
  listing_shape shape;
  shape.sector_size = 4096;
  shape.first = 4;
  {
    const temp_file listing(listing_of(data, shape));
    const temp_file output(image);
    counting_opener open{make_restore_target(output.fd, false)};
    ASSERT_EQ(restore_from(listing.fd, true, open.opener(), sized(4096)).result,
              restore_result::restored);
    std::string expected = image;
    expected.replace(SIZE * 3, data.size(), as_text(data));
    EXPECT_EQ(output.content(), expected);
  }
  std::vector<unsigned char> sparse(SIZE * 50, 0);
  sparse[SIZE * 49 + 5] = 1;
  shape.first = 1;
  shape.squeeze = true;
  const temp_file listing(listing_of(sparse, shape));
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  ASSERT_EQ(restore_from(listing.fd, true, open.opener(), sized(4096)).result,
            restore_result::restored);
  EXPECT_EQ(output.content(), as_text(sparse));
  struct stat info {};
  ASSERT_EQ(fstat(output.fd, &info), 0);
  EXPECT_LT(static_cast<std::size_t>(info.st_blocks) * 512, SIZE * 10);  // a hole, not written
  // The same listing with --sector-size=512 given is refused, and OUTPUT is never opened.
  counting_opener refused{make_restore_target(output.fd, false)};
  lseek(listing.fd, 0, SEEK_SET);
  const restore_outcome outcome = restore_from(listing.fd, true, refused.opener(), given_size(512));
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(refused.calls, 0);
  EXPECT_EQ(bad_listing_message("L", outcome.error, outcome.pages_written),
            "Bad listing L at line 3: listed with --sector-size=4096");
}

TEST(RestoreWriter, UnpositionedTargetGetsBytesInOrderAtItsOffset) {
  const auto data = random_bytes(700, 22);
  listing_shape shape;
  shape.first = 4;
  shape.lengths = {100};
  const temp_file listing(listing_of(data, shape));
  const temp_file output("HEAD");  // standard output's file: written after what is there
  lseek(output.fd, 0, SEEK_END);
  counting_opener open{make_restore_target(output.fd, true)};
  EXPECT_FALSE(open.target.positioned);
  EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
  EXPECT_EQ(output.content(), "HEAD" + as_text(data));
}

TEST(RestoreWriter, ListingIsReadFromItsCurrentOffset) {
  const auto data = random_bytes(2000, 23);
  const temp_file listing("skip" + listing_of(data, {}));
  lseek(listing.fd, 4, SEEK_SET);
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
  EXPECT_EQ(output.content(), as_text(data));
}

TEST(RestoreWriter, BadListingFileNeverOpensOutput) {
  const auto data = random_bytes(5000, 24);
  std::string text = listing_of(data, {});
  text.resize(text.size() - 1);  // the last form feed lost
  const temp_file listing(text);
  counting_opener open{{-1, false, false}};
  const restore_outcome outcome = restore_from(listing.fd, true, open.opener());
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(fault_phrase(outcome.error.fault), "cut short");
  EXPECT_EQ(outcome.error.line, 511U);  // 52 lines a full page; the tenth ends on 511
  EXPECT_FALSE(outcome.pages_written);
  EXPECT_EQ(open.calls, 0);
}

// The listing through a pipe, whole (it fits the pipe's buffer) and closed.
struct piped_listing {
  int fds[2] = {-1, -1};
  explicit piped_listing(std::string_view text) {
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_LE(text.size(), 65536U);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
  }
  piped_listing(const piped_listing&) = delete;
  piped_listing& operator=(const piped_listing&) = delete;
  ~piped_listing() { close(fds[0]); }
};

TEST(RestoreWriter, PipedListingWritesThePagesBeforeAFault) {
  const auto data = random_bytes(1500, 25);
  std::string text = listing_of(data, {});
  const std::size_t third_header = text.rfind("\r\n\n File:") + 3;
  text[third_header] = 'X';  // " File: " spoiled
  const piped_listing listing(text);
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  const restore_outcome outcome = restore_from(listing.fds[0], false, open.opener());
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(outcome.error.line, 52U * 2 + 3);
  EXPECT_TRUE(outcome.pages_written);
  EXPECT_EQ(output.content(), as_text(data).substr(0, 1024));
}

TEST(RestoreWriter, PipedListingBadOnItsFirstPageOpensNothing) {
  const piped_listing listing("not a listing\n");
  counting_opener open{{-1, false, false}};
  const restore_outcome outcome = restore_from(listing.fds[0], false, open.opener());
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(outcome.error.line, 1U);
  EXPECT_FALSE(outcome.pages_written);
  EXPECT_EQ(open.calls, 0);
}

TEST(RestoreWriter, EmptyListingStillOpensOutput) {
  const temp_file listing("");
  const temp_file output("keep");
  counting_opener open{make_restore_target(output.fd, false)};
  EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
  EXPECT_EQ(open.calls, 1);
  EXPECT_EQ(output.content(), "keep");
}

TEST(RestoreWriter, LongRunsRestoreWhole) {
  // 20000 repeats of a short sector, after a page that leaves the buffer part full.
  const std::vector<unsigned char> first(100, 0x11);
  const std::vector<unsigned char> repeated(300, 0x22);
  std::string text = page_of("R", 1, first.data(), first.size());
  std::string page = page_of("R", 2, repeated.data(), repeated.size());
  page.insert(page.size() - 1, repeat_line(3, 20001, 2));
  const temp_file listing(text + page);
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
  const std::string content = output.content();
  ASSERT_EQ(content.size(), 100U + 20000U * 300U);
  EXPECT_EQ(content.find_first_not_of('\x11'), 100U);
  EXPECT_EQ(content.find_first_not_of('\x22', 100), std::string::npos);
}

TEST(RestoreWriter, ReportsOpenReadAndWriteFailures) {
  const auto data = random_bytes(600, 26);
  {
    const temp_file listing(listing_of(data, {}));
    counting_opener open{{-1, false, false}};
    EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::open_failed);
  }
  {
    const temp_file listing(listing_of(data, {}));
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    counting_opener open_full{make_restore_target(full, false)};
    EXPECT_EQ(restore_from(listing.fd, true, open_full.opener()).result,
              restore_result::write_error);
    close(full);
  }
  {
    const int folder = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    counting_opener open_none{{-1, false, false}};
    EXPECT_EQ(restore_from(folder, false, open_none.opener()).result, restore_result::read_error);
    EXPECT_EQ(open_none.calls, 0);
    close(folder);
  }
}

TEST(RestoreWriter, SectorPastTheLargestFileIsRefusedBeforeOpening) {
  const auto data = random_bytes(10, 27);
  listing_shape shape;
  shape.first = UINT64_MAX;
  const temp_file listing(listing_of(data, shape));
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  const restore_outcome outcome = restore_from(listing.fd, true, open.opener());
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(outcome.error.line, 3U);
  EXPECT_EQ(outcome.error.fault, listing_fault::sector_out_of_range);
  EXPECT_EQ(open.calls, 0);
  EXPECT_EQ(output.content(), "");
}

TEST(RestoreWriter, PipesAndSharedOutputAreNotPositioned) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(make_restore_target(fds[1], false).positioned);
  close(fds[0]);
  close(fds[1]);
  const temp_file file("");
  EXPECT_TRUE(make_restore_target(file.fd, false).positioned);
  EXPECT_FALSE(make_restore_target(file.fd, true).positioned);
}

TEST(RestoreMessage, NamesTheListingLineAndReason) {
  EXPECT_EQ(bad_listing_message("DATA.LST", {12, listing_fault::bad_hex_digit}, false),
            "Bad listing DATA.LST at line 12: bad hex digit");
  EXPECT_EQ(bad_listing_message("%s%n", {1, listing_fault::not_a_listing}, false),
            "Bad listing %s%n at line 1: not a listing");
  EXPECT_EQ(bad_listing_message("-", {18446744073709551615U, listing_fault::cut_short}, true),
            "Bad listing - at line 18446744073709551615: cut short; the pages before it were "
            "written");
}

// A run of zero sectors past OUTPUT's end becomes a hole; over what OUTPUT held, it is written.
TEST(RestoreWriter, ZeroRunsPastTheEndExtendTheFileAndOverItAreWritten) {
  std::vector<unsigned char> data(SECTOR_SIZE * 4000, 0);
  data[5] = 1;  // a first sector that differs, then 3999 sectors of zeros: one repeat line
  listing_shape shape;
  shape.squeeze = true;
  const temp_file listing(listing_of(data, shape));
  for (const std::size_t held : {std::size_t{0}, std::size_t{SECTOR_SIZE * 3000 + 7}}) {
    const temp_file output(std::string(held, '\xee'));
    counting_opener open{make_restore_target(output.fd, false)};
    lseek(listing.fd, 0, SEEK_SET);
    ASSERT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
    EXPECT_EQ(output.content(), as_text(data)) << held;
  }
}

}  // namespace

namespace {

// Sector 1, sectors 2-4 that could not be read, sector 5, then a short last sector of 100
// bytes that could not be read either.
const auto KEPT_DATA = random_bytes(SECTOR_SIZE * 5 + 100, 41);
listing_shape kept_shape() {
  listing_shape shape;
  shape.unreadable = {2, 3, 4, 6};
  return shape;
}

// `held` with the readable sectors of KEPT_DATA (1 and 5) written over it.
std::string with_readable_sectors(std::string held) {
  const std::string data = as_text(KEPT_DATA);
  if (held.size() < data.size()) held.resize(data.size(), '\0');
  held.replace(0, SECTOR_SIZE, data.substr(0, SECTOR_SIZE));
  held.replace(4 * SECTOR_SIZE, SECTOR_SIZE, data.substr(4 * SECTOR_SIZE, SECTOR_SIZE));
  return held;
}

}  // namespace

// Nothing is written over sectors that could not be read: OUTPUT keeps what it held there,
// and past its end they are left as a hole, the file as long as the image.
TEST(RestoreWriter, UnreadableSectorsKeepWhatOutputHeld) {
  const temp_file listing(listing_of(KEPT_DATA, kept_shape()));
  for (const std::size_t held : {std::size_t{0}, std::size_t{SECTOR_SIZE * 2 + 300},
                                 std::size_t{SECTOR_SIZE * 5 + 50}, std::size_t{SECTOR_SIZE * 9}}) {
    const std::string before(held, '\x11');
    const temp_file output(before);
    counting_opener open{make_restore_target(output.fd, false)};
    lseek(listing.fd, 0, SEEK_SET);
    const restore_outcome outcome = restore_from(listing.fd, true, open.opener());
    ASSERT_EQ(outcome.result, restore_result::restored) << held;
    EXPECT_EQ(output.content(), with_readable_sectors(before)) << held;
  }
}

TEST(RestoreWriter, UnreadableRunAtTheEndKeepsTheImageSize) {
  // A range listing of sectors 3-6 that ends in a run: the new file is six sectors long.
  const auto data = random_bytes(SECTOR_SIZE * 4, 42);
  listing_shape shape;
  shape.first = 3;
  shape.unreadable = {5, 6};
  const temp_file listing(listing_of(data, shape));
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  ASSERT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
  std::string expected(SECTOR_SIZE * 6, '\0');
  expected.replace(SECTOR_SIZE * 2, SECTOR_SIZE * 2, as_text(data).substr(0, SECTOR_SIZE * 2));
  EXPECT_EQ(output.content(), expected);
}

TEST(RestoreWriter, UnreadableSectorsNeedAnOutputThatSeeks) {
  const std::string text = listing_of(KEPT_DATA, kept_shape());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // Checked first, a listing file is refused before a byte reaches the pipe.
    const temp_file listing(text);
    counting_opener open{make_restore_target(fds[1], false)};
    const restore_outcome outcome = restore_from(listing.fd, true, open.opener());
    EXPECT_EQ(outcome.result, restore_result::bad_listing);
    EXPECT_EQ(outcome.error.line, 58U);
    EXPECT_EQ(fault_phrase(outcome.error.fault), "unreadable sectors need an OUTPUT that seeks");
    EXPECT_FALSE(outcome.pages_written);
    EXPECT_EQ(bad_listing_message("L", outcome.error, outcome.pages_written),
              "Bad listing L at line 58: unreadable sectors need an OUTPUT that seeks");
  }
  {
    // From a pipe, the page before it has gone out.
    const piped_listing listing(text);
    counting_opener open{make_restore_target(fds[1], false)};
    const restore_outcome outcome = restore_from(listing.fds[0], false, open.opener());
    EXPECT_EQ(outcome.result, restore_result::bad_listing);
    EXPECT_EQ(outcome.error.line, 58U);
    EXPECT_TRUE(outcome.pages_written);
  }
  {
    const piped_listing listing(unreadable_page("F", 1, 3));
    counting_opener open{make_restore_target(fds[1], false)};
    const restore_outcome outcome = restore_from(listing.fds[0], false, open.opener());
    EXPECT_EQ(outcome.result, restore_result::bad_listing);
    EXPECT_EQ(outcome.error.line, 6U);
    EXPECT_FALSE(outcome.pages_written);
  }
  close(fds[1]);
  std::string got(SECTOR_SIZE * 2, '\0');
  EXPECT_EQ(read(fds[0], got.data(), got.size()), static_cast<ssize_t>(SECTOR_SIZE));
  EXPECT_EQ(got.substr(0, SECTOR_SIZE), as_text(KEPT_DATA).substr(0, SECTOR_SIZE));
  close(fds[0]);
}

TEST(RestoreWriter, FailuresKeepTheirErrno) {
  // Unreadable sectors reaching past any offset a file can have, with bounds that let them
  // through: the writer's own guard.
  const temp_file listing(unreadable_page("F", 2, UINT64_MAX / 768));
  const temp_file output("");
  counting_opener far{make_restore_target(output.fd, false)};
  const restore_outcome outcome =
      restore_from(listing.fd, true, far.opener(), {SECTOR_SIZE, false, UINT64_MAX});
  EXPECT_EQ(outcome.result, restore_result::write_error);
  EXPECT_EQ(outcome.cause, EFBIG);

  const temp_file full_listing(listing_of(random_bytes(600, 43), {}));
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  counting_opener open_full{make_restore_target(full, false)};
  const restore_outcome on_full = restore_from(full_listing.fd, true, open_full.opener());
  EXPECT_EQ(on_full.result, restore_result::write_error);
  EXPECT_EQ(on_full.cause, ENOSPC);
  close(full);
}

// Standard output's own file takes the bytes in order after what it holds; sectors that could
// not be read are passed over from there, appending or not.
TEST(RestoreWriter, UnreadableSectorsIntoStandardOutputsFile) {
  listing_shape shape = kept_shape();
  shape.unreadable.insert(shape.unreadable.begin(), 1);  // the first page says so too
  const temp_file listing(listing_of(KEPT_DATA, shape));
  std::string expected = "HEAD" + with_readable_sectors("");
  expected.replace(4, SECTOR_SIZE, std::string(SECTOR_SIZE, '\0'));
  for (const bool appending : {false, true}) {
    const temp_file output("HEAD");
    int fd = output.fd;
    if (appending) {
      fd = open(output.path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);  // at offset 0, where no write will go
    } else {
      lseek(fd, 0, SEEK_END);
    }
    counting_opener open{make_restore_target(fd, true)};
    EXPECT_FALSE(open.target.positioned);
    EXPECT_TRUE(open.target.seeks);
    lseek(listing.fd, 0, SEEK_SET);
    EXPECT_EQ(restore_from(listing.fd, true, open.opener()).result, restore_result::restored);
    EXPECT_EQ(output.content(), expected) << (appending ? "appending" : "in place");
    if (appending) close(fd);
  }
}

namespace {

const listing_bounds SEEKING{SECTOR_SIZE, true, MAX_FILE_END};

// Sectors 2 and 5 of `data`, as two --sectors listings put together.
std::string pages_apart(const std::vector<unsigned char>& data) {
  return page_of("D", 2, data.data() + SECTOR_SIZE, SECTOR_SIZE) +
         page_of("D", 5, data.data() + 4 * SECTOR_SIZE, SECTOR_SIZE);
}

TEST(RestoreWriter, PagesApartLandInTheirPlaces) {
  const auto data = random_bytes(6 * SECTOR_SIZE, 51);
  const std::string before(6 * SECTOR_SIZE, 'x');
  std::string expected = before;
  expected.replace(SECTOR_SIZE, SECTOR_SIZE, as_text(data).substr(SECTOR_SIZE, SECTOR_SIZE));
  expected.replace(4 * SECTOR_SIZE, SECTOR_SIZE,
                   as_text(data).substr(4 * SECTOR_SIZE, SECTOR_SIZE));
  for (const bool regular : {true, false}) {
    const temp_file output(before);
    counting_opener open{make_restore_target(output.fd, false)};
    restore_outcome outcome{};
    if (regular) {
      const temp_file listing(pages_apart(data));
      outcome = restore_from(listing.fd, true, open.opener(), SEEKING);
    } else {
      const piped_listing listing(pages_apart(data));
      outcome = restore_from(listing.fds[0], false, open.opener(), SEEKING);
    }
    EXPECT_EQ(outcome.result, restore_result::restored);
    EXPECT_EQ(output.content(), expected) << (regular ? "from a file" : "from a pipe");
  }
}

// The bounds allowed gaps, but OUTPUT turned out not to be positioned (its name came to stand
// for standard output): a listing file is refused before anything is written, a piped one at
// the gap.
TEST(RestoreWriter, PagesApartNeedAPositionedOutput) {
  const auto data = random_bytes(6 * SECTOR_SIZE, 52);
  {
    const temp_file listing(pages_apart(data));
    const temp_file output("HEAD");
    lseek(output.fd, 0, SEEK_END);
    counting_opener open{make_restore_target(output.fd, true)};
    const restore_outcome outcome = restore_from(listing.fd, true, open.opener(), SEEKING);
    EXPECT_EQ(outcome.result, restore_result::bad_listing);
    EXPECT_EQ(outcome.error.line, 55U);
    EXPECT_EQ(outcome.error.fault, listing_fault::not_consecutive);
    EXPECT_FALSE(outcome.pages_written);
    EXPECT_EQ(output.content(), "HEAD");
  }
  const piped_listing listing(pages_apart(data));
  const temp_file output("HEAD");
  lseek(output.fd, 0, SEEK_END);
  counting_opener open{make_restore_target(output.fd, true)};
  const restore_outcome outcome = restore_from(listing.fds[0], false, open.opener(), SEEKING);
  EXPECT_EQ(outcome.result, restore_result::bad_listing);
  EXPECT_EQ(outcome.error.line, 55U);
  EXPECT_TRUE(outcome.pages_written);
  EXPECT_EQ(output.content(), "HEAD" + as_text(data).substr(SECTOR_SIZE, SECTOR_SIZE));
}

// A signal ends the restore between pages: in the check pass nothing is opened; in the second,
// the pages before it are written and no byte of the next.
TEST(RestoreWriter, SignalEndsBetweenPages) {
  const auto data = random_bytes(4 * SECTOR_SIZE, 53);
  const temp_file listing(listing_of(data, {}));
  const temp_file output("");
  counting_opener open{make_restore_target(output.fd, false)};
  const restore_source asked{listing.fd, true, false, nullptr, [] { return true; }};
  EXPECT_EQ(restore_listing(asked, {}, open.opener()).result, restore_result::interrupted);
  EXPECT_EQ(open.calls, 0);

  static int looks = 0;  // the flag is looked at before each read and after each page
  looks = 0;
  const piped_listing piped(listing_of(data, {}));
  const restore_source after_two{piped.fds[0], false, false, nullptr, [] { return ++looks > 4; }};
  const restore_outcome outcome = restore_listing(after_two, {}, open.opener());
  EXPECT_EQ(outcome.result, restore_result::interrupted);
  EXPECT_EQ(output.content().size() % SECTOR_SIZE, 0U);
  EXPECT_GE(output.content().size(), SECTOR_SIZE);
  EXPECT_LT(output.content().size(), 4 * SECTOR_SIZE);
  EXPECT_EQ(output.content(), as_text(data).substr(0, output.content().size()));
}

}  // namespace

namespace {

// The listing file cut short between the passes: its lost pages were mapped, and reading them
// is a read error after the pages before, not a crash. The opener runs between the passes.
TEST(RestoreWriter, ListingCutShortBetweenThePasses) {
  const auto data = random_bytes(64 * SECTOR_SIZE, 54);
  const temp_file listing(listing_of(data, {}));
  const temp_file output("");
  int calls = 0;
  const restore_opener cut_then_open = [&]() -> restore_target {
    ++calls;
    EXPECT_EQ(ftruncate(listing.fd, 40000), 0);
    return make_restore_target(output.fd, false);
  };
  const restore_outcome outcome =
      restore_listing({listing.fd, true, false, nullptr, nullptr}, {}, cut_then_open);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(outcome.result, restore_result::read_error);
  EXPECT_EQ(outcome.cause, EIO);
  EXPECT_TRUE(outcome.pages_written);
  const std::string written = output.content();
  EXPECT_EQ(written.size() % SECTOR_SIZE, 0U);
  EXPECT_EQ(written, as_text(data).substr(0, written.size()));
}

}  // namespace

namespace {

// What a restore says it did is the same whether its listing is a file (counted by the check
// pass, on its threads) or a pipe (counted by the only pass, as it writes).
TEST(RestoreWriter, OutcomeCountsAlikeFromAFileAndAPipe) {
  auto data = random_bytes(9 * SECTOR_SIZE + 40, 55);
  std::fill(data.begin() + 2 * SECTOR_SIZE, data.begin() + 5 * SECTOR_SIZE, 0);  // 3-5 repeat
  listing_shape shape;
  shape.squeeze = true;
  shape.unreadable = {7, 8};
  std::string text = listing_of(data, shape);
  text[text.find("*\r\n") - 1] ^= 0x01;  // one character column edited
  const listing_tally want{8, 7 * SECTOR_SIZE + 40, 2, 1};
  for (const bool from_file : {true, false}) {
    const temp_file output("");
    counting_opener open{make_restore_target(output.fd, false)};
    const temp_file file(text);
    const piped_listing pipe(text);
    const restore_outcome outcome =
        restore_from(from_file ? file.fd : pipe.fds[0], from_file, open.opener());
    ASSERT_EQ(outcome.result, restore_result::restored) << from_file;
    EXPECT_EQ(outcome.tally.sectors, want.sectors) << from_file;
    EXPECT_EQ(outcome.tally.bytes, want.bytes) << from_file;
    EXPECT_EQ(outcome.tally.unreadable, want.unreadable) << from_file;
    EXPECT_EQ(outcome.tally.differing_lines, want.differing_lines) << from_file;
  }
}

}  // namespace
