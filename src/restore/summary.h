// The line a restore that ended well leaves on the console: what it put into OUTPUT, the
// sectors it left as OUTPUT held them, and a word where the character columns disagree with
// the hex digits (only those count, and a user who edited the wrong column should know).
#pragma once

#include <string>
#include <string_view>

#include "restore/parser.h"

/// "Restored N sectors (B bytes) into OUTPUT", then "; K sectors could not be read when listed
/// and were left as OUTPUT held them" and "; the characters of L lines differ from their hex
/// digits, which are what counts" where there are any; a count of 1 takes the singular. No
/// line end; the name is copied as data.
std::string restored_message(std::string_view output_name, const listing_tally& tally);
