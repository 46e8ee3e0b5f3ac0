// The lines a saved listing may hold around its pages: before the first page, the program's
// own banner and the prompts (which have no line end of their own, so they open the first
// page's opening line); after the last form feed, the line ends and blanks an editor adds and
// the program's own closing messages. Pure: each reads one line, its end CRs already dropped.
#pragma once

#include <string_view>

/// True where `line` is one of the banner's lines: "tulvo VERSION - sector lister" or either
/// mode's second line.
bool is_banner_line(std::string_view line);

/// True where `line` is the banner's second line, which the banner's empty line follows.
bool is_banner_second_line(std::string_view line);

/// `line` with the prompts at its start taken off: at most one for the first name ("Enter
/// filename: ", "Enter listing: ") and then one for the second ("Enter output device: ", "Enter
/// output file: "). `had_prompt` tells whether any was there.
std::string_view without_prompts(std::string_view line, bool& had_prompt);

/// True where `line` may stand after the last page: blanks (spaces, tabs, CRs, which old editors
/// end lines with), or one of the program's closing messages ("Read error on NAME ...", "Write
/// error on NAME", "Not rescued in MAP: N sectors", and the summaries of a search or a
/// comparison), between CRs.
bool is_closing_line(std::string_view line);
