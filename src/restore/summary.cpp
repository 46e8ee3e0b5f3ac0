/*
 * Builds the message by appending to one string, adding the clauses on unreadable sectors and on
 * differing lines only when their counts are nonzero.
 */
#include "restore/summary.h"

#include <cstdint>

namespace {

// "N WORD" or "N WORDs".
std::string counted(std::uint64_t count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  // Zero takes the plural as well: 0 gives "0 sectors", 1 gives "1 sector".
  if (count != 1) text += 's';
  return text;
}

}  // namespace

std::string restored_message(std::string_view output_name, const listing_tally& tally) {
  std::string message = "Restored ";
  message += counted(tally.sectors, "sector");
  message += " (" + counted(tally.bytes, "byte") + ") into ";
  message += output_name;
  if (tally.unreadable != 0) {
    // Verb and pronoun must agree with the noun from counted(), so this tests for exactly 1 too:
    // "1 sector ... was left as NAME held it".
    const bool one = tally.unreadable == 1;
    message += "; " + counted(tally.unreadable, "sector");
    message += one ? " could not be read when listed and was left as "
                   : " could not be read when listed and were left as ";
    message += output_name;
    message += one ? " held it" : " held them";
  }
  if (tally.differing_lines != 0) {
    const bool one = tally.differing_lines == 1;
    message += "; the characters of " + counted(tally.differing_lines, "line");
    message += one ? " differ from its hex digits" : " differ from their hex digits";
    message += ", which are what counts";
  }
  return message;
}
