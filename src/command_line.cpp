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
