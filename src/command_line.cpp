#include "command_line.h"

#include <limits>

namespace {

int digit_value(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

/// A whole number, decimal or 0x-hexadecimal, that fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    const int digit = digit_value(c, base);
    if (digit < 0 || value > (MAX - static_cast<unsigned>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

constexpr std::string_view SECTORS = "--sectors";

}  // namespace

std::optional<sector_range> parse_sector_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  const std::optional<std::uint64_t> first = parse_number(text.substr(0, dash));
  if (!first || *first == 0) return std::nullopt;
  if (dash == std::string_view::npos) return sector_range{*first, *first};
  const std::string_view rest = text.substr(dash + 1);
  if (rest.empty()) return sector_range{*first, std::numeric_limits<std::uint64_t>::max()};
  const std::optional<std::uint64_t> last = parse_number(rest);
  if (!last || *last < *first) return std::nullopt;
  return sector_range{*first, *last};
}

namespace {

/// What the options said, before it is checked as a whole.
struct option_values {
  std::optional<std::string> range_text;
  bool restore = false;
  std::optional<command> asked;  ///< the first of --help and --version
  bool ended = false;            ///< "--" was given
};

/// Takes `argv[i]` (and a value after it) when it is an option; false when it is a name.
bool take_option(int argc, const char* const* argv, int& i, option_values& values,
                 settings& result) {
  const std::string_view argument = argv[i];
  if (values.ended) return false;
  if (argument == "--") {
    values.ended = true;
  } else if (argument == "--help" || argument == "--version") {
    if (!values.asked) values.asked = argument == "--help" ? command::help : command::version;
  } else if (argument == "--squeeze") {
    result.squeeze = true;
  } else if (argument == "--keep-going") {
    result.keep_going = true;
  } else if (argument == "--restore") {
    values.restore = true;
  } else if (argument == SECTORS) {
    // The value is always the next argument, whatever it looks like; none at the very end.
    values.range_text = i + 1 < argc ? argv[++i] : "";
  } else if (argument.substr(0, SECTORS.size() + 1) == "--sectors=") {
    values.range_text = argument.substr(SECTORS.size() + 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

settings parse_command_line(int argc, const char* const* argv) {
  settings result;
  option_values values;
  for (int i = 1; i < argc; ++i) {
    if (!take_option(argc, argv, i, values, result)) result.names.emplace_back(argv[i]);
  }
  if (values.asked) {
    result.what = *values.asked;
    return result;
  }
  result.what = values.restore ? command::restore : command::list;
  if (values.range_text) {
    result.sectors = parse_sector_range(*values.range_text);
    if (!result.sectors) result.error = "Bad sector range " + *values.range_text;
  }
  if (result.error.empty() && values.restore && values.range_text) {
    result.error = "--restore cannot be used with --sectors";
  } else if (result.error.empty() && values.restore && result.squeeze) {
    result.error = "--restore cannot be used with --squeeze";
  } else if (result.error.empty() && values.restore && result.keep_going) {
    result.error = "--restore cannot be used with --keep-going";
  }
  return result;
}

std::string_view usage_text() {
  return "Usage: tulvo [OPTION]... [FILE [DEVICE]]\n"
         "       tulvo --restore [LISTING [OUTPUT]]\n"
         "Lists FILE in hexadecimal and ASCII on DEVICE, one 512-byte sector per page.\n"
         "A name missing from the command line is asked for.\n"
         "DEVICE is a file (created or emptied), /dev/stdout for the console,\n"
         "or a printer such as /dev/lp0 or /dev/usb/lp0.\n"
         "\n"
         "  --sectors=RANGE, --sectors RANGE\n"
         "                   list only sectors N, N-M or N- (to the end), numbered as\n"
         "                   the pages are (a disk's LBA n is sector n+1), in decimal\n"
         "                   or 0x hexadecimal; files and disks seek to sector N, a pipe\n"
         "                   has the bytes before it read and dropped, and its sectors\n"
         "                   are the reads that follow\n"
         "  --squeeze        one line for a run of sectors that repeat the one before\n"
         "  --keep-going     list a file or disk past sectors that cannot be read: each\n"
         "                   run of them gets one page whose line says so, such as\n"
         "                   \" Sectors 201-203 (c9h-cbh) could not be read: Input/output\n"
         "                   error\"; without it the listing ends at the first (the\n"
         "                   sectors read before it are listed)\n"
         "  --restore        turn LISTING back into bytes, written into OUTPUT at the\n"
         "                   first sector's place (OUTPUT is created, never emptied)\n"
         "  --help           show this text and exit\n"
         "  --version        show the version and exit\n"
         "  --               end the options: every later argument is a name\n"
         "\n"
         "Options count only when spelled exactly so, anywhere on the line; a file named\n"
         "--squeeze is ./--squeeze. A status line shows on a terminal's standard error\n"
         "during a long listing (2>/dev/null silences it).\n"
         "\n"
         "Examples:\n"
         "  tulvo --sectors=1 disk.img /dev/stdout     the boot sector of a disk image\n"
         "  tulvo --sectors=2049-2056 /dev/sdb sdb.lst LBA 2048 to 2055 of a disk\n"
         "  tulvo --squeeze disk.img disk.lst          repeated sectors as one line\n"
         "  tulvo --keep-going /dev/sdb sdb.lst        a failing disk past its bad sectors\n"
         "  tulvo --restore disk.lst disk.img          the listed sectors back in place\n"
         "\n"
         "Messages (on standard output): Can't open NAME; Can't open NAME: it is the\n"
         "input file; Read error on NAME; Read error on NAME: N sectors could not be\n"
         "read; Write error on NAME; Bad sector range RANGE;\n"
         "Sector N is past the end of NAME; Bad listing NAME at line N: REASON.\n"
         "Exit status: 0 when complete, 1 after a failure, 128+N after signal N.\n";
}
