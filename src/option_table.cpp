/*
 * Turns a command-line word into a row of a constant table, and an option's text into fields of
 * the settings. The lookup only finds the row and splits off the text after "="; it changes no
 * settings, so the caller acts on the row's kind. A row that takes a value points at one of the
 * reader functions, which store what they parsed and give back nothing on success or a refusal in
 * three pieces: words before, the text as typed, words after. A word that matches no row goes to a
 * spelling comparison against the same table, which may add a suggestion to the refusal.
 */
#include "option_table.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Both parsers see the same text and both fields are overwritten, so a range or partition from an
// earlier read does not linger. One of the two accepting is enough.
std::optional<refusal> read_sectors(std::string_view text, settings& result) {
  result.sectors = parse_sector_range(text);
  result.partition = parse_partition_selection(text);
  if (result.sectors || result.partition) return std::nullopt;
  return refusal{"Bad sector range ", std::string(text), ""};
}

std::optional<refusal> read_lba(std::string_view text, settings& result) {
  result.sectors = parse_lba_range(text);
  // A partition left by an earlier read would otherwise stand beside the LBA range.
  result.partition.reset();
  if (result.sectors) return std::nullopt;
  return refusal{"Bad sector range ", std::string(text), ""};
}

std::optional<refusal> read_sector_size(std::string_view text, settings& result) {
  // Assigned for every text, so a number also clears an earlier "disk". With "disk", sector_size
  // and sector_size_given stay as they were.
  result.sector_size_of_disk = text == "disk";
  if (result.sector_size_of_disk) return std::nullopt;
  const std::optional<std::size_t> size = parse_sector_size(text);
  if (size) {
    result.sector_size = *size;
    result.sector_size_given = true;
    return std::nullopt;
  }
  // There is no text to quote, so the message says so in words.
  if (text.empty()) return refusal{"Bad sector size: empty", "", ""};
  return refusal{"Bad sector size ", std::string(text), ""};
}

// The shared end of both pattern options: the pattern comes in already parsed, and is empty when
// the parser refused the text. The callers pass the option's name as a literal, so even a view of
// it stays valid.
std::optional<refusal> read_pattern(std::optional<byte_pattern> pattern, std::string_view text,
                                    std::string_view option, settings& result) {
  result.find = pattern;
  result.find_option = option;
  if (pattern) return std::nullopt;
  if (text.empty()) return refusal{"Bad pattern: empty", "", ""};
  return refusal{"Bad pattern ", std::string(text), ""};
}

std::optional<refusal> read_find(std::string_view text, settings& result) {
  return read_pattern(parse_hex_pattern(text), text, "--find", result);
}

std::optional<refusal> read_find_text(std::string_view text, settings& result) {
  return read_pattern(text_pattern(text), text, "--find-text", result);
}

std::optional<refusal> read_colour(std::string_view text, settings& result) {
  if (text == "auto")
    result.colour = colour_choice::automatic;
  else if (text == "always")
    result.colour = colour_choice::always;
  else if (text == "never")
    result.colour = colour_choice::never;
  else
    return refusal{"Bad --color value ", std::string(text), "; use auto, always or never"};
  // Reached only for an accepted word; a refused one leaves both colour fields unchanged.
  result.colour_given = true;
  return std::nullopt;
}

// Any text is accepted here, an empty one included; nothing is opened or checked yet.
std::optional<refusal> read_compare(std::string_view text, settings& result) {
  result.compare = std::string(text);
  return std::nullopt;
}

std::optional<refusal> read_mapfile(std::string_view text, settings& result) {
  result.mapfile = std::string(text);
  return std::nullopt;
}

std::optional<refusal> read_save_map(std::string_view text, settings& result) {
  result.save_map = std::string(text);
  return std::nullopt;
}

/// Every option the program knows; a new one is a line here (and its field in `settings`).
constexpr option_spec OPTIONS[] = {
    {.name = "--sectors", .kind = option_kind::value, .read = read_sectors},
    {.name = "--lba", .kind = option_kind::value, .read = read_lba},
    {.name = "--sector-size",
     .with_partitions = true,
     .kind = option_kind::value,
     .read = read_sector_size},
    {.name = "--squeeze", .kind = option_kind::flag, .flag = &settings::squeeze},
    {.name = "--keep-going", .kind = option_kind::flag, .flag = &settings::keep_going},
    {.name = "--find", .slot = "find", .kind = option_kind::value, .read = read_find},
    {.name = "--find-text", .slot = "find", .kind = option_kind::value, .read = read_find_text},
    {.name = "--compare", .kind = option_kind::value, .read = read_compare},
    {.name = "--mapfile",
     .with_partitions = true,
     .kind = option_kind::value,
     .read = read_mapfile},
    {.name = "--save-map", .kind = option_kind::value, .read = read_save_map},
    {.name = "--color",
     .also = "--colour",
     .kind = option_kind::value,
     .read = read_colour,
     .alone = "always"},
    {.name = "--undo", .kind = option_kind::flag, .flag = &settings::undo},
    {.name = "--fields", .kind = option_kind::flag, .flag = &settings::fields},
    {.name = "--structures", .kind = option_kind::flag, .flag = &settings::structures},
    {.name = "--restore", .kind = option_kind::mode, .which = command::restore},
    {.name = "--partitions",
     .with_partitions = true,
     .kind = option_kind::flag,
     .flag = &settings::partitions},
    // Its value only in this form: the next word stays a name.
    {.name = "--partitions=json",
     .with_partitions = true,
     .kind = option_kind::flag,
     .flag = &settings::partitions_json},
    {.name = "--quiet",
     .letter = 'q',
     .with_partitions = true,
     .kind = option_kind::flag,
     .flag = &settings::quiet},
    {.name = "--help", .letter = 'h', .kind = option_kind::asks, .which = command::help},
    {.name = "--version", .letter = 'V', .kind = option_kind::asks, .which = command::version},
};

/// Whether `a` becomes `b` in at most two edits: a byte inserted, removed or changed, or two
/// neighbours swapped (the optimal string alignment distance).
bool within_two_edits(std::string_view a, std::string_view b) {
  constexpr std::size_t LIMIT = 2;
  // Lengths further apart need more edits than that; this also bounds the work on any input.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > LIMIT) return false;
  // d[i][j] is the number of edits between the first i bytes of a and the first j of b. The extra
  // row and column stand for empty prefixes, whose cost is the other prefix's length.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // Two neighbours the other way round cost one edit: "--fnid" is 1 from "--find", where
      // changing both bytes would cost 2. The tests on i and j keep the indexes from going below
      // zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()] <= LIMIT;
}

/// True where `argument` is `spelling` of `option`, alone or (for a value) with "=VALUE".
bool spells(std::string_view spelling, std::string_view argument, const option_spec& option,
            std::optional<std::string_view>& value) {
  // `value` is left alone here, which tells "--find" (no value yet) from "--find=" (an empty
  // value).
  if (argument == spelling) return true;
  // The byte after the spelling must be "=", so "--find" does not claim "--find-text=x", where
  // that byte is "-". Kinds other than value match only as a whole word.
  if (option.kind != option_kind::value || !argument.starts_with(spelling) ||
      argument.size() <= spelling.size() || argument[spelling.size()] != '=') {
    return false;
  }
  // A view into the argument, valid only as long as the argument's own characters.
  value = argument.substr(spelling.size() + 1);
  return true;
}

}  // namespace

// The first matching row wins, and the pointer stays valid for the whole run. `value` is never
// cleared, so pass it in empty.
const option_spec* find_option(std::string_view argument, std::optional<std::string_view>& value) {
  for (const option_spec& option : OPTIONS) {
    if (spells(option.name, argument, option, value)) return &option;
    if (!option.also.empty() && spells(option.also, argument, option, value)) return &option;
    // Exactly two bytes: "-q" matches, while letters run together as in "-qh" do not.
    if (option.letter != 0 && argument.size() == 2 && argument[0] == '-' &&
        argument[1] == option.letter) {
      return &option;
    }
  }
  return nullptr;
}

refusal unknown_option(std::string_view argument) {
  // --partitions takes one value, and only in its "=" form: any other is named as a value.
  constexpr std::string_view PARTITIONS_AS = "--partitions=";
  // This has to come before the guess: "--partitions=xml" cut at "=" is a known name, which would
  // then be suggested.
  if (argument.starts_with(PARTITIONS_AS)) {
    return {"Bad --partitions value ", std::string(argument.substr(PARTITIONS_AS.size())),
            "; --partitions takes only =json"};
  }
  refusal result{"Unknown option ", std::string(argument), ""};
  if (!argument.starts_with("--")) return result;
  // Without "=" the whole word is kept. A flag given a value, such as "--squeeze=1", is cut to
  // "--squeeze" and gets its own name suggested.
  const std::string_view name = argument.substr(0, argument.find('='));
  const option_spec* near = nullptr;
  for (const option_spec& option : OPTIONS) {
    // Both spellings count as one row, so "--colr", near "--color" and "--colour", is still a
    // single candidate. The suggestion gives the row's main name, whichever spelling was near.
    if (!within_two_edits(name, option.name) &&
        (option.also.empty() || !within_two_edits(name, option.also))) {
      continue;
    }
    if (near != nullptr) return result;  // two of them: no guess
    near = &option;
  }
  if (near != nullptr) result.detail = "; did you mean " + std::string(near->name) + "?";
  return result;
}
