/*
 * Turns argv into a `settings` in two passes. The first walks the arguments, looks each option up
 * in the table, applies flags and modes at once and holds value texts back in an `arguments_seen`.
 * The second, `first_refusal`, hands the held texts to their options' readers, then tests the
 * filled settings for combinations that cannot stand, and gives the first refusal it meets. --help
 * or --version skips the second pass. The range, size and partition parsers report bad text only
 * by returning none.
 */
#include "command_line.h"

#include <algorithm>
#include <limits>

#include "option_table.h"

namespace {

// Letters are valued whatever the base and cut by it at the end: 'c' is 12, which stands in base
// 16 and becomes -1 in base 10.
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
  // "0x" with nothing after it passes here, and is refused below because no digits are left.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    const int digit = digit_value(c, base);
    // Tested before multiplying, since the product would wrap unnoticed. In base 10 a last digit
    // of 5 allows a value up to 1844674407370955161 and a 6 only up to 1844674407370955160, so
    // 18446744073709551615 is read and 18446744073709551616 is refused.
    if (digit < 0 || value > (MAX - static_cast<unsigned>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

/// `N`, `N-M` or `N-` with N at least `lowest`; `N-` ends at UINT64_MAX.
std::optional<sector_range> parse_range_from(std::string_view text, std::uint64_t lowest) {
  const std::size_t dash = text.find('-');
  // With no dash, `dash` is npos and the whole text is the number. "-5" has an empty first part
  // and is refused.
  const std::optional<std::uint64_t> first = parse_number(text.substr(0, dash));
  if (!first || *first < lowest) return std::nullopt;
  if (dash == std::string_view::npos) return sector_range{*first, *first};
  const std::string_view rest = text.substr(dash + 1);
  if (rest.empty()) return sector_range{*first, std::numeric_limits<std::uint64_t>::max()};
  const std::optional<std::uint64_t> last = parse_number(rest);
  // "7-3" is refused rather than turned round; "7-7" means the same as "7".
  if (!last || *last < *first) return std::nullopt;
  return sector_range{*first, *last};
}

}  // namespace

std::optional<sector_range> parse_sector_range(std::string_view text) {
  return parse_range_from(text, 1);
}

std::optional<sector_range> parse_lba_range(std::string_view text) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  const std::optional<sector_range> lba = parse_range_from(text, 0);
  if (!lba) return std::nullopt;
  // `N-` and a written-out maximum give the same `last`, so only the text tells an open end from
  // an LBA that has no sector.
  const bool to_the_end = text.ends_with('-');
  // The last LBA a 64-bit number holds has no sector number after it: refused, not wrapped.
  if (lba->first == MAX || (!to_the_end && lba->last == MAX)) return std::nullopt;
  // "0-9" becomes sectors 1 to 10. An open end stays at the maximum, as adding one would wrap it
  // to 0.
  return sector_range{lba->first + 1, to_the_end ? MAX : lba->last + 1};
}

std::optional<std::size_t> parse_sector_size(std::string_view text) {
  // Decimal only, so that the digits say the size as the documents do.
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  // At most five digits get here, so the value stays within 99999 and needs no overflow test.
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
  // "p2:5-9" gives partition 2 and sectors 5 to 9 within it. The number goes through
  // `parse_number`, so "p0x2" names the same partition.
  const std::optional<std::uint64_t> number = parse_number(text.substr(0, colon));
  if (!number || *number == 0) return std::nullopt;
  // Without a colon the selection runs from sector 1 with an open end. "p2:" does not fall back to
  // this: its empty range is refused.
  partition_selection selection{*number, {1, std::numeric_limits<std::uint64_t>::max()}};
  if (colon == std::string_view::npos) return selection;
  const std::optional<sector_range> within = parse_sector_range(text.substr(colon + 1));
  if (!within) return std::nullopt;
  selection.within = *within;
  return selection;
}

namespace {

/// An option's value as given, the last time it was given.
struct given_value {
  // Compared by address in `take_option`, so it must point at the entry `find_option` returned,
  // not at a copy.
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

// Records one option. Flags and modes change `result` at once; a value is only stored, so that a
// bad text which is later replaced is never read or complained of.
void take_option(const option_spec& option, std::string_view text, arguments_seen& seen,
                 settings& result) {
  if (std::find(seen.given.begin(), seen.given.end(), &option) == seen.given.end()) {
    seen.given.push_back(&option);
  }
  switch (option.kind) {
    case option_kind::flag:
      // The table entry holds a pointer to a bool member of `settings`, so one case serves all the
      // flags.
      result.*option.flag = true;
      break;
    case option_kind::mode:
      result.what = option.which;
      break;
    case option_kind::asks:
      if (!seen.asked) seen.asked = option.which;
      break;
    case option_kind::value:
      // A new value drops the earlier one of the same option, and that of any option sharing its
      // non-empty slot. Of two options in one slot, only the later reaches `first_refusal`.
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
  // Settled first and returned from, so that with --restore the message names --restore and not a
  // pair further down.
  if (result.what == command::restore) {
    if (result.find) return cannot("--restore", result.find_option);
    if (result.compare) return cannot("--restore", "--compare");
    return std::nullopt;
  }
  if (result.structures && result.find) return cannot("--structures", result.find_option);
  if (result.structures && result.compare) return cannot("--structures", "--compare");
  if (result.structures && result.squeeze) return cannot("--structures", "--squeeze");
  if (result.find && result.squeeze) return cannot(result.find_option, "--squeeze");
  if (result.find && result.compare) return cannot(result.find_option, "--compare");
  if (result.compare && result.squeeze) return cannot("--compare", "--squeeze");
  if (result.save_map && !result.keep_going) {
    return refusal{"--save-map needs --keep-going", "", ""};
  }
  return std::nullopt;
}

// Looks at what was typed, not at the settings: --lba and --sectors have to be told apart by name.
bool was_given(const arguments_seen& seen, std::string_view name) {
  return std::any_of(seen.given.begin(), seen.given.end(),
                     [&](const option_spec* option) { return option->name == name; });
}

/// The first reason the checked settings cannot run, in the order the header gives.
std::optional<refusal> first_refusal(const arguments_seen& seen, settings& result) {
  if (seen.unknown) return unknown_option(*seen.unknown);
  // Reading a value is also what stores it in `result`, so this loop must come before the tests
  // below, which look at the filled settings. It stops at the first bad value and leaves later
  // ones unread.
  for (const given_value& value : seen.values) {
    std::optional<refusal> bad = value.option->read(value.text, result);
    if (bad) return bad;
  }
  const bool lba = was_given(seen, "--lba");
  const bool sectors = was_given(seen, "--sectors");
  if (result.what == command::restore && (result.sectors || result.partition)) {
    return refusal{
        std::string("--restore cannot be used with ") + (sectors ? "--sectors" : "--lba"), "", ""};
  }
  if (result.what == command::restore && result.squeeze) {
    return refusal{"--restore cannot be used with --squeeze", "", ""};
  }
  if (result.what == command::restore && result.keep_going) {
    return refusal{"--restore cannot be used with --keep-going", "", ""};
  }
  // The JSON form implies the table; it has to be set before the --undo and --partitions tests,
  // which look only at `partitions`.
  if (result.partitions_json) result.partitions = true;
  if (result.what == command::restore && result.mapfile) {
    return refusal{"--restore cannot be used with --mapfile", "", ""};
  }
  if (result.what == command::restore && result.save_map) {
    return refusal{"--restore cannot be used with --save-map", "", ""};
  }
  if (result.what == command::restore && result.colour_given) {
    return refusal{"--restore cannot be used with --color", "", ""};
  }
  if (result.what == command::restore && (result.fields || result.structures)) {
    return refusal{std::string("--restore cannot be used with ") +
                       (result.fields ? "--fields" : "--structures"),
                   "", ""};
  }
  if (result.undo && result.what != command::restore && !result.partitions) {
    return refusal{"--undo needs --restore", "", ""};
  }
  if (result.partitions) {
    // The table marks which options may go with --partitions. `given` is in the order first typed,
    // so the message names the earliest one that may not.
    const auto other =
        std::find_if(seen.given.begin(), seen.given.end(),
                     [](const option_spec* option) { return !option->with_partitions; });
    if (other != seen.given.end()) {
      return refusal{"--partitions cannot be used with " + std::string((*other)->name), "", ""};
    }
  }
  // Two spellings of the one range: neither may quietly replace the other.
  if (lba && sectors) return refusal{"--lba cannot be used with --sectors", "", ""};
  if (std::optional<refusal> refused = combination_refusal(result)) return refused;
  // The third name is the one shown, however many follow it.
  if (result.names.size() > 2) return refusal{"Too many names: ", result.names[2], ""};
  return std::nullopt;
}

}  // namespace

settings parse_command_line(int argc, const char* const* argv) {
  settings result;
  arguments_seen seen;
  bool ended = false;  // "--" was given
  // The min keeps the start of the range from passing its end when argc is 0.
  result.arguments.assign(argv + std::min(argc, 1), argv + argc);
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
      // Only noted, and the walk goes on: a --help further along still wins over an unknown
      // option.
      if (!seen.unknown) seen.unknown = argument;
      continue;
    }
    // A value not joined by "=" is always the next argument, whatever it looks like; none at
    // the very end.
    if (option->kind == option_kind::value && !value && !option->alone.empty())
      value = option->alone;
    if (option->kind == option_kind::value && !value) value = i + 1 < argc ? argv[++i] : "";
    take_option(*option, value.value_or(""), seen, result);
  }
  if (seen.asked) {
    // Overrides any mode option given as well, and returns with `error` unset and the held values
    // unread, so "--sectors=x --help" still shows the help.
    result.what = *seen.asked;
    return result;
  }
  result.error = first_refusal(seen, result);
  return result;
}
