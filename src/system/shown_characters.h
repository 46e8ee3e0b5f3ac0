// Which characters of outside text may reach a terminal as they are: valid UTF-8, without the
// controls (C0, DEL, C1) that drive it nor the format characters that reorder or break its line
// (bidi marks, embeddings, overrides and isolates, line and paragraph separators).
#pragma once

#include <cstddef>
#include <string_view>

/// The length of the valid UTF-8 sequence at `i`, or 0 where the byte there starts none
/// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t i);

/// True where the valid UTF-8 sequence of `length` bytes at `i` is a control or a character
/// that can reorder the terminal's line.
bool is_unshown_character(std::string_view text, std::size_t i, std::size_t length);
