// The options the command line knows, in one table: each one's spellings, what it does and
// how its value is read; and the lookup of an argument in it, with a guess for a typo.
#pragma once

#include <optional>
#include <string_view>

#include "command_line.h"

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
  std::string_view name;       ///< the long spelling, with its "--"
  std::string_view also = {};  ///< a second long spelling of the same option; empty: none
  /// Options of one slot replace each other's value, the last one given counting (--find and
  /// --find-text); empty: the option's own.
  std::string_view slot = {};
  char letter = 0;               ///< the short spelling after "-", or none
  bool with_partitions = false;  ///< may be given with --partitions
  option_kind kind = option_kind::flag;
  bool settings::*flag = nullptr;
  command which = command::list;
  value_reader read = nullptr;
  /// Non-empty: the value is taken only in the `--NAME=VALUE` form, and the option given alone
  /// has this one.
  std::string_view alone = {};
};

/// The option `argument` spells, or none; `value` gets the text after "=" of `--NAME=VALUE`.
const option_spec* find_option(std::string_view argument, std::optional<std::string_view>& value);

/// "Unknown option ARG", with the one long option a "--" word is within two edits of.
refusal unknown_option(std::string_view argument);
