// tulvo: lists a file in hexadecimal and ASCII, one sector per page, to a file or device.
//
//   tulvo [FILE [DEVICE]]
//
// A name missing from the command line is asked for. Every failure is one line on standard
// output and exit status 1; a complete listing ends with 0.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing_limits.h"
#include "sector_listing.h"

#ifndef TULVO_VERSION
#define TULVO_VERSION "unknown"
#endif

namespace {

// A regular file is read this much at a time; it still yields full sectors.
constexpr std::size_t READ_BLOCK = 128 * SECTOR_SIZE;

#ifdef _WIN32
constexpr int INPUT_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
// A text-mode descriptor: its stream writes every LF as CR LF, as the platform's files have it.
constexpr int LISTING_FLAGS = O_WRONLY | O_CREAT | O_TEXT | O_NOINHERIT;
#else
constexpr int INPUT_FLAGS = O_RDONLY | O_CLOEXEC;
constexpr int LISTING_FLAGS = O_WRONLY | O_CREAT | O_CLOEXEC;
#endif

void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

/// Reports a failure about `name` (written as data, whatever it holds) and gives the status.
int fail(std::string_view message, std::string_view name, std::string_view detail = "") {
  say(message);
  say(name);
  say(detail);
  say("\n");
  return EXIT_FAILURE;
}

/// Asks for a name; none when standard input ends before a character of it.
std::optional<std::string> ask_name(std::string_view prompt) {
  say(prompt);
  std::fflush(stdout);
  std::string name;
  int c = 0;
  bool typed = false;
  while ((c = std::getchar()) != EOF) {
    typed = true;
    if (c == '\n') break;
    name.push_back(static_cast<char>(c));
  }
  if (!typed || std::ferror(stdin)) {
    say("\n");
    return std::nullopt;
  }
  if (c == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
  return name;
}

std::optional<std::string> name_from(int argc, char** argv, int index, std::string_view prompt) {
  if (argc > index) return std::string(argv[index]);
  return ask_name(prompt);
}

bool names_a_file(const std::string& name) {
  return name.find('\0') == std::string::npos;
}

/// One read, retried when a signal interrupts it.
ssize_t read_once(int input, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(input, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

struct block_read {
  std::size_t count;
  bool failed;
};

/// Fills the block from a regular file; any other input gets one read of at most a sector, so
/// that a short read from a pipe or device stays a short sector.
block_read read_block(int input, bool regular_file, unsigned char* block) {
  if (!regular_file) {
    const ssize_t got = read_once(input, block, SECTOR_SIZE);
    return got < 0 ? block_read{0, true} : block_read{static_cast<std::size_t>(got), false};
  }
  std::size_t filled = 0;
  while (filled < READ_BLOCK) {
    const ssize_t got = read_once(input, block + filled, READ_BLOCK - filled);
    if (got < 0) return {filled, true};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return {filled, false};
}

/// What tells two open files apart: only regular files can be the same file as the input.
struct file_identity {
  bool regular;
  std::uint64_t volume;
  std::uint64_t index;
};

std::optional<file_identity> identify(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return file_identity{false, 0, 0};
#ifdef _WIN32
  // The C library's st_ino is always 0 here; the file index is what names a file.
  BY_HANDLE_FILE_INFORMATION about{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (GetFileInformationByHandle(handle, &about) == 0) return std::nullopt;
  return file_identity{true, about.dwVolumeSerialNumber,
                       std::uint64_t{about.nFileIndexHigh} << 32 | about.nFileIndexLow};
#else
  return file_identity{true, static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
#endif
}

bool same_file(const file_identity& a, const file_identity& b) {
  return a.regular && b.regular && a.volume == b.volume && a.index == b.index;
}

enum class opened { listing, failed, input_file };

/// Opens the listing stream; the output is compared with the input before anything is emptied.
opened open_listing(const std::string& name, const file_identity& input, std::FILE*& listing) {
  if (!names_a_file(name)) return opened::failed;
  const int fd = open(name.c_str(), LISTING_FLAGS, 0666);
  if (fd < 0) return opened::failed;
  const std::optional<file_identity> output = identify(fd);
  opened result = opened::failed;
  if (output && same_file(*output, input)) {
    result = opened::input_file;
  } else if (output && (!output->regular || ftruncate(fd, 0) == 0) &&
             (listing = fdopen(fd, "w")) != nullptr) {
    // The listing stream does its own buffering.
    std::setvbuf(listing, nullptr, _IONBF, 0);
    return opened::listing;
  }
  close(fd);
  return result;
}

/// Writes out the rest of the listing and closes it; false when any of it failed.
bool close_listing(listing_stream& listing) {
  const bool flushed = flush_listing(listing);
  return std::fclose(listing.file) == 0 && flushed;
}

enum class listed { complete, read_error, write_error };

/// Lists the input to its end, one page per sector, in the caller's buffer and sector count.
listed list_input(int input, bool regular_file, const std::string& input_name,
                  listing_stream& listing, std::vector<unsigned char>& block,
                  std::uint64_t& sector) {
  for (;;) {
    const block_read got = read_block(input, regular_file, block.data());
    for (std::size_t offset = 0; offset < got.count; offset += SECTOR_SIZE) {
      const std::size_t count = std::min(SECTOR_SIZE, got.count - offset);
      list_sector(listing, input_name, ++sector, block.data() + offset, count);
    }
    if (std::ferror(listing.file) != 0) return listed::write_error;
    if (got.failed) return listed::read_error;
    if (got.count == 0) return listed::complete;
  }
}

constexpr std::string_view USAGE =
    "Usage: tulvo [FILE [DEVICE]]\n"
    "Lists FILE in hexadecimal and ASCII on DEVICE, one 512-byte sector per page.\n"
    "A name missing from the command line is asked for.\n"
    "DEVICE is a file (created or emptied), /dev/stdout for the console,\n"
    "or a printer such as /dev/lp0 or /dev/usb/lp0.\n"
    "Exit status: 0 after a complete listing, 1 after any failure.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "Either counts only as the sole argument; a file named --help is ./--help.\n";

/// The whole run: banner, names, opening both ends, then one page per sector.
int run(int argc, char** argv) {
  if (argc == 2 && argv[1] == std::string_view("--help")) {
    say(USAGE);
    return EXIT_SUCCESS;
  }
  if (argc == 2 && argv[1] == std::string_view("--version")) {
    say("tulvo " TULVO_VERSION "\n");
    return EXIT_SUCCESS;
  }
  say("tulvo " TULVO_VERSION " - sector lister\n");
  say("This program lists a file in HEX and ASCII.\n\n");
  const std::optional<std::string> input_name = name_from(argc, argv, 1, "Enter filename: ");
  if (!input_name) return EXIT_FAILURE;
  const std::optional<std::string> device_name = name_from(argc, argv, 2, "Enter output device: ");
  if (!device_name) return EXIT_FAILURE;
  // Whatever is on the console already must come before a listing sent to it.
  std::fflush(stdout);

  const int input = names_a_file(*input_name) ? open(input_name->c_str(), INPUT_FLAGS) : -1;
  const std::optional<file_identity> input_identity = input < 0 ? std::nullopt : identify(input);
  if (!input_identity) return fail("Can't open ", *input_name);

  std::FILE* listing_file = nullptr;
  switch (open_listing(*device_name, *input_identity, listing_file)) {
    case opened::failed:
      return fail("Can't open ", *device_name);
    case opened::input_file:
      return fail("Can't open ", *device_name, ": it is the input file");
    case opened::listing:
      break;
  }

  listing_stream listing = make_listing_stream(listing_file, *input_name);
  std::vector<unsigned char> block(READ_BLOCK);
  std::uint64_t sector = 0;
  switch (list_input(input, input_identity->regular, *input_name, listing, block, sector)) {
    case listed::write_error:
      std::fclose(listing.file);
      return fail("Write error on ", *device_name);
    case listed::read_error: {
      // The pages listed before the failure stay on the device.
      const bool written = close_listing(listing);
      fail("Read error on ", *input_name);
      return written ? EXIT_FAILURE : fail("Write error on ", *device_name);
    }
    case listed::complete:
      break;
  }
  if (!close_listing(listing)) return fail("Write error on ", *device_name);
  close(input);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  // Messages that could not reach the console must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("tulvo: write error on standard output\n", stderr);
    return EXIT_FAILURE;
  }
  return status;
}
