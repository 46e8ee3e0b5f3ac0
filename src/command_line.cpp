#include "command_line.h"

#include <algorithm>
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

std::optional<std::size_t> parse_sector_size(std::string_view text) {
  // Decimal only, so that the digits say the size as the documents do.
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!is_sector_size(value)) return std::nullopt;
  return value;
}

std::optional<partition_selection> parse_partition_selection(std::string_view text) {
  if (!text.starts_with('p')) return std::nullopt;
  text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  const std::optional<std::uint64_t> number = parse_number(text.substr(0, colon));
  if (!number || *number == 0) return std::nullopt;
  partition_selection selection{*number, {1, std::numeric_limits<std::uint64_t>::max()}};
  if (colon == std::string_view::npos) return selection;
  const std::optional<sector_range> within = parse_sector_range(text.substr(colon + 1));
  if (!within) return std::nullopt;
  selection.within = *within;
  return selection;
}

namespace {

/// What an option does when given.
enum class option_kind {
  flag,   ///< sets `flag`
  value,  ///< takes a value (`--NAME=VALUE` or `--NAME VALUE`), read by `read` once all is seen
  mode,   ///< runs `which` instead of a listing
  asks,   ///< shows `which` (help, version) in place of everything else
};

/// Reads an option's value into the settings; a refusal when it is not one.
using value_reader = std::optional<refusal> (*)(std::string_view text, settings& result);

struct option_spec {
  std::string_view name;  ///< the long spelling, with its "--"
  /// Options of one slot replace each other's value, the last one given counting (--find and
  /// --find-text); empty: the option's own.
  std::string_view slot = {};
  char letter = 0;               ///< the short spelling after "-", or none
  bool with_partitions = false;  ///< may be given with --partitions
  option_kind kind = option_kind::flag;
  bool settings::*flag = nullptr;
  command which = command::list;
  value_reader read = nullptr;
};

std::optional<refusal> read_sectors(std::string_view text, settings& result) {
  result.sectors = parse_sector_range(text);
  result.partition = parse_partition_selection(text);
  if (result.sectors || result.partition) return std::nullopt;
  return refusal{"Bad sector range ", std::string(text), ""};
}

std::optional<refusal> read_sector_size(std::string_view text, settings& result) {
  result.sector_size_of_disk = text == "disk";
  if (result.sector_size_of_disk) return std::nullopt;
  const std::optional<std::size_t> size = parse_sector_size(text);
  if (size) {
    result.sector_size = *size;
    return std::nullopt;
  }
  return refusal{"Bad sector size ", std::string(text), ""};
}

std::optional<refusal> read_pattern(std::optional<byte_pattern> pattern, std::string_view text,
                                    std::string_view option, settings& result) {
  result.find = pattern;
  result.find_option = option;
  if (pattern) return std::nullopt;
  return refusal{"Bad pattern ", std::string(text), ""};
}

std::optional<refusal> read_find(std::string_view text, settings& result) {
  return read_pattern(parse_hex_pattern(text), text, "--find", result);
}

std::optional<refusal> read_find_text(std::string_view text, settings& result) {
  return read_pattern(text_pattern(text), text, "--find-text", result);
}

std::optional<refusal> read_compare(std::string_view text, settings& result) {
  result.compare = std::string(text);
  return std::nullopt;
}

/// Every option the program knows; a new one is a line here (and its field in `settings`).
constexpr option_spec OPTIONS[] = {
    {.name = "--sectors", .kind = option_kind::value, .read = read_sectors},
    {.name = "--sector-size",
     .with_partitions = true,
     .kind = option_kind::value,
     .read = read_sector_size},
    {.name = "--squeeze", .kind = option_kind::flag, .flag = &settings::squeeze},
    {.name = "--keep-going", .kind = option_kind::flag, .flag = &settings::keep_going},
    {.name = "--find", .slot = "find", .kind = option_kind::value, .read = read_find},
    {.name = "--find-text", .slot = "find", .kind = option_kind::value, .read = read_find_text},
    {.name = "--compare", .kind = option_kind::value, .read = read_compare},
    {.name = "--restore", .kind = option_kind::mode, .which = command::restore},
    {.name = "--partitions",
     .with_partitions = true,
     .kind = option_kind::flag,
     .flag = &settings::partitions},
    {.name = "--help", .letter = 'h', .kind = option_kind::asks, .which = command::help},
    {.name = "--version", .letter = 'V', .kind = option_kind::asks, .which = command::version},
};

/// The option `argument` spells, or none; `value` gets the text after "=" of `--NAME=VALUE`.
const option_spec* find_option(std::string_view argument, std::optional<std::string_view>& value) {
  for (const option_spec& option : OPTIONS) {
    if (argument == option.name) return &option;
    if (option.letter != 0 && argument.size() == 2 && argument[0] == '-' &&
        argument[1] == option.letter) {
      return &option;
    }
    if (option.kind == option_kind::value && argument.starts_with(option.name) &&
        argument.size() > option.name.size() && argument[option.name.size()] == '=') {
      value = argument.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

/// Whether `a` becomes `b` in at most two edits: a byte inserted, removed or changed, or two
/// neighbours swapped (the optimal string alignment distance).
bool within_two_edits(std::string_view a, std::string_view b) {
  constexpr std::size_t LIMIT = 2;
  // Lengths further apart need more edits than that; this also bounds the work on any input.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > LIMIT) return false;
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()] <= LIMIT;
}

/// "Unknown option ARG", with the one long option a "--" word is within two edits of.
refusal unknown_option(std::string_view argument) {
  refusal result{"Unknown option ", std::string(argument), ""};
  if (!argument.starts_with("--")) return result;
  const std::string_view name = argument.substr(0, argument.find('='));
  const option_spec* near = nullptr;
  for (const option_spec& option : OPTIONS) {
    if (!within_two_edits(name, option.name)) continue;
    if (near != nullptr) return result;  // two of them: no guess
    near = &option;
  }
  if (near != nullptr) result.detail = "; did you mean " + std::string(near->name) + "?";
  return result;
}

/// An option's value as given, the last time it was given.
struct given_value {
  const option_spec* option;
  std::string_view text;
};

/// What the arguments said, before it is checked as a whole.
struct arguments_seen {
  std::optional<std::string_view> unknown;  ///< the first unknown option
  std::optional<command> asked;             ///< the first of --help and --version
  std::vector<given_value> values;          ///< in the order of each option's last giving
  std::vector<const option_spec*> given;    ///< every option, in the order first given
};

void take_option(const option_spec& option, std::string_view text, arguments_seen& seen,
                 settings& result) {
  if (std::find(seen.given.begin(), seen.given.end(), &option) == seen.given.end()) {
    seen.given.push_back(&option);
  }
  switch (option.kind) {
    case option_kind::flag:
      result.*option.flag = true;
      break;
    case option_kind::mode:
      result.what = option.which;
      break;
    case option_kind::asks:
      if (!seen.asked) seen.asked = option.which;
      break;
    case option_kind::value:
      std::erase_if(seen.values, [&](const given_value& v) {
        return v.option == &option || (!option.slot.empty() && v.option->slot == option.slot);
      });
      seen.values.push_back({&option, text});
      break;
  }
}

/// The first pair of options given together that cannot be: "--find cannot be used with
/// --squeeze".
std::optional<refusal> combination_refusal(const settings& result) {
  const auto cannot = [](std::string_view option, std::string_view other) {
    return refusal{std::string(option) + " cannot be used with " + std::string(other), "", ""};
  };
  if (result.what == command::restore) {
    if (result.find) return cannot("--restore", result.find_option);
    if (result.compare) return cannot("--restore", "--compare");
    return std::nullopt;
  }
  if (result.find && result.squeeze) return cannot(result.find_option, "--squeeze");
  if (result.find && result.compare) return cannot(result.find_option, "--compare");
  if (result.compare && result.squeeze) return cannot("--compare", "--squeeze");
  return std::nullopt;
}

/// The first reason the checked settings cannot run, in the order the header gives.
std::optional<refusal> first_refusal(const arguments_seen& seen, settings& result) {
  if (seen.unknown) return unknown_option(*seen.unknown);
  for (const given_value& value : seen.values) {
    std::optional<refusal> bad = value.option->read(value.text, result);
    if (bad) return bad;
  }
  if (result.what == command::restore && (result.sectors || result.partition)) {
    return refusal{"--restore cannot be used with --sectors", "", ""};
  }
  if (result.what == command::restore && result.squeeze) {
    return refusal{"--restore cannot be used with --squeeze", "", ""};
  }
  if (result.what == command::restore && result.keep_going) {
    return refusal{"--restore cannot be used with --keep-going", "", ""};
  }
  if (result.partitions) {
    const auto other =
        std::find_if(seen.given.begin(), seen.given.end(),
                     [](const option_spec* option) { return !option->with_partitions; });
    if (other != seen.given.end()) {
      return refusal{"--partitions cannot be used with " + std::string((*other)->name), "", ""};
    }
  }
  if (std::optional<refusal> refused = combination_refusal(result)) return refused;
  if (result.names.size() > 2) return refusal{"Too many names: ", result.names[2], ""};
  return std::nullopt;
}

}  // namespace

settings parse_command_line(int argc, const char* const* argv) {
  settings result;
  arguments_seen seen;
  bool ended = false;  // "--" was given
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // "-" alone is a name: the standard stream.
    if (ended || !argument.starts_with('-') || argument == "-") {
      result.names.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      ended = true;
      continue;
    }
    std::optional<std::string_view> value;
    const option_spec* option = find_option(argument, value);
    if (option == nullptr) {
      if (!seen.unknown) seen.unknown = argument;
      continue;
    }
    // A value not joined by "=" is always the next argument, whatever it looks like; none at
    // the very end.
    if (option->kind == option_kind::value && !value) value = i + 1 < argc ? argv[++i] : "";
    take_option(*option, value.value_or(""), seen, result);
  }
  if (seen.asked) {
    result.what = *seen.asked;
    return result;
  }
  result.error = first_refusal(seen, result);
  return result;
}

std::string_view usage_text() {
  return "Usage: tulvo [OPTION]... [FILE [DEVICE]]\n"
         "       tulvo --partitions [FILE [DEVICE]]\n"
         "       tulvo --restore [--sector-size=SIZE] [LISTING [OUTPUT]]\n"
         "Lists FILE in hexadecimal and ASCII on DEVICE, one sector (512 bytes unless\n"
         "--sector-size says otherwise) per page.\n"
         "A name missing from the command line is asked for; a third one is refused.\n"
         "DEVICE is a file (created or emptied), - or /dev/stdout for the console,\n"
         "or a printer such as /dev/lp0 or /dev/usb/lp0; never a disk (that is what\n"
         "--restore writes). FILE - is standard input; a file named - is ./-.\n"
         "\n"
         "  --sectors=RANGE, --sectors RANGE\n"
         "                   list only sectors N, N-M or N- (to the end), numbered as\n"
         "                   the pages are (a disk's LBA n is sector n+1 with the\n"
         "                   disk's own sector size: --sector-size=disk), in decimal\n"
         "                   or 0x hexadecimal; files and disks seek to sector N, a pipe\n"
         "                   has the bytes before it read and dropped, and its sectors\n"
         "                   are the reads that follow\n"
         "  --sectors=pN, --sectors=pN:RANGE\n"
         "                   list partition N of FILE's table whole, or RANGE counted\n"
         "                   within it (p5:3 is its third sector), cut at its end; the\n"
         "                   pages carry the disk's own sector numbers\n"
         "  --sector-size=SIZE, --sector-size SIZE\n"
         "                   a sector is SIZE bytes: 512, 1024, ... 65536 (a power of\n"
         "                   two, in decimal), or disk: a block device's logical sector\n"
         "                   size (512 for anything else); pages, ranges, reads from a\n"
         "                   pipe, --squeeze, --keep-going, --find and --compare count\n"
         "                   in such sectors;\n"
         "                   with --restore, page S goes to (S-1) x SIZE and disk is\n"
         "                   OUTPUT's size; the one option --restore takes\n"
         "  --partitions     write FILE's partition table (MBR with its extended chain,\n"
         "                   or GPT) to DEVICE instead of pages, one line a partition:\n"
         "                   pN, sectors FIRST-LAST (hex), size, type, and the filesystem\n"
         "                   at its start with its label; FILE is a file or a disk\n"
         "  --squeeze        one line for a run of sectors that repeat the one before\n"
         "  --keep-going     list a file or disk past sectors that cannot be read: each\n"
         "                   run of them gets one page whose line says so, such as\n"
         "                   \" Sectors 201-203 (c9h-cbh) could not be read: Input/output\n"
         "                   error\"; without it the listing ends at the first (the\n"
         "                   sectors read before it are listed)\n"
         "  --find=PATTERN   list only the sectors in which PATTERN starts: 1 to 256\n"
         "                   bytes as hex pairs, spaces between them, ?? for any byte\n"
         "                   (55aa, \"45 46 49 20\", 53ef??00); each page ends with\n"
         "                   \" Found at offset 1fe (byte 510)\" (\"and N more\"); then\n"
         "                   Found N times in M sectors (status 0), or Not found in\n"
         "                   FILE (status 1)\n"
         "  --find-text=TEXT the same for TEXT's bytes; the last of the two counts\n"
         "  --compare=OTHER  list only the sectors of FILE that differ from OTHER's\n"
         "                   (a file or a disk) of the same number; each page ends with\n"
         "                   \" Differs from OTHER in N bytes, first at offset X\" or\n"
         "                   \" Differs from OTHER, which ends at offset X of this\n"
         "                   sector\";\n"
         "                   then N sectors differ (status 1) or No sector differs (0),\n"
         "                   and OTHER goes on past the end of FILE (1) where it does\n"
         "  --restore        turn LISTING back into bytes, written into OUTPUT at the\n"
         "                   first sector's place (OUTPUT is created, never emptied);\n"
         "                   pages apart go to their own places in an OUTPUT that\n"
         "                   seeks; sectors it says could not be read keep OUTPUT's\n"
         "                   bytes (a hole past its end), which needs an OUTPUT that\n"
         "                   seeks; nothing goes past 2^63-1 bytes or a disk's end.\n"
         "                   The banner, prompts and closing messages of a saved\n"
         "                   listing, and line ends after its last page, are passed\n"
         "                   over. With OUTPUT - (standard output), it gets the bytes\n"
         "                   alone and the messages go to standard error\n"
         "  -h, --help       show this text and exit\n"
         "  -V, --version    show the version and exit\n"
         "  --               end the options: every later argument is a name\n"
         "\n"
         "Options count only when spelled exactly so, anywhere on the line. Any other\n"
         "argument that begins with - is refused as an unknown option, except - alone:\n"
         "that is a name. A file named --squeeze is ./--squeeze or -- --squeeze, and\n"
         "typed names are never options.\n"
         "--help and --version win; otherwise the first unknown option is reported, then\n"
         "bad values, then options that cannot be combined, then a third name, before\n"
         "anything is asked or opened. A status line shows on a terminal's standard\n"
         "error during a long listing (2>/dev/null silences it). A file or disk written\n"
         "to is synced to storage at the end; a sync that fails is a write error. An\n"
         "output on the storage of the input (loop devices and partitions followed to\n"
         "the bottom of a stack) is refused.\n"
         "\n"
         "Examples:\n"
         "  tulvo --sectors=1 disk.img /dev/stdout     the boot sector of a disk image\n"
         "  tulvo --sectors=2049-2056 /dev/sdb sdb.lst LBA 2048 to 2055 of a disk\n"
         "  tulvo --sector-size=disk --sectors=2 /dev/nvme0n1 gpt.lst\n"
         "                                             LBA 1 of a disk in its own sectors\n"
         "  tulvo --sector-size=2048 --sectors=17 image.iso /dev/stdout\n"
         "                                             an ISO 9660 volume descriptor\n"
         "  tulvo --squeeze disk.img disk.lst          repeated sectors as one line\n"
         "  tulvo --keep-going /dev/sdb sdb.lst        a failing disk past its bad sectors\n"
         "  tulvo --partitions disk.img -              the partition table on the console\n"
         "  tulvo --sectors=p5:3 disk.img sb.lst       the ext4 superblock of partition 5\n"
         "  tulvo --restore disk.lst disk.img          the listed sectors back in place\n"
         "  tulvo --find=55aa /dev/sda sig.lst         the sectors with a boot signature\n"
         "  tulvo --compare=mon.img tue.img d.lst      what changed between two backups;\n"
         "  tulvo --restore d.lst mon.img              then mon.img patched to tue.img\n"
         "\n"
         "Messages (on standard output): Can't open NAME; Can't open NAME: it is the\n"
         "input file; Can't open NAME: it is a block device; --restore writes bytes to\n"
         "a disk; Can't open NAME: standard output already holds the banner; Read\n"
         "error on NAME (then \"; the pages before it were written\" where a restore\n"
         "wrote some); Read error on NAME: N sectors could not be read; Write error\n"
         "on NAME; Bad sector range RANGE; Bad sector size SIZE;\n"
         "Sector N is past the end of NAME; Bad listing NAME at line N: REASON (such as\n"
         "length out of range for --sector-size=512, for pages of a larger size);\n"
         "Unknown option ARG (then \"; did you mean OPTION?\" for a near miss of one);\n"
         "Too many names: NAME; --restore cannot be used with --sectors (--squeeze,\n"
         "--keep-going, --find, --compare); --partitions cannot be used with --OPTION;\n"
         "No partition table on NAME; No partition pN on NAME; Sector N is past the\n"
         "end of pN; Can't open NAME: partitions need a file or a disk; Bad pattern\n"
         "PATTERN; --find cannot be used with --squeeze (--compare); --compare cannot\n"
         "be used with --squeeze; Can't open OTHER: only a file or a disk can be\n"
         "compared; Read error on OTHER.\n"
         "On a terminal's standard error, Can't open, Read error and Write error are\n"
         "followed by tulvo: NAME: CAUSE (such as No such file or directory).\n"
         "Closed standard streams are opened on /dev/null at start. With standard\n"
         "output on a disk, this text and the messages go to standard error.\n"
         "Exit status: 0 when complete, 1 after a failure (also when --find finds\n"
         "nothing, or --compare finds a difference), 128+N after signal N.\n";
}
