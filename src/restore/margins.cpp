/*
 * Recognises the lines that may stand outside a listing's pages, by matching fixed text and
 * skipping over counts and names. The small drop functions each cut a matched piece off the front
 * of a view, so a pattern is a chain of them that stops at the first mismatch. The public
 * functions take the line by value, so a chain that fails halfway leaves the caller's view as it
 * was.
 */
#include "restore/margins.h"

#include <algorithm>
#include <array>

namespace {

bool drop_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A count as the program writes it: decimal digits, at least one.
bool drop_count(std::string_view& text) {
  // The digits are skipped, not converted, so a count of any length passes and so does a leading
  // zero.
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n != 0;
}

// "WORD" or "WORDs": singular and plural read alike.
bool drop_word(std::string_view& text, std::string_view word) {
  if (!drop_prefix(text, word)) return false;
  // The result is ignored because the "s" is optional, and the number is not compared: "1 times"
  // passes too.
  drop_prefix(text, "s");
  return true;
}

// "Found N times in M sectors" (or "1 time", "1 sector").
bool is_found_line(std::string_view line) {
  return drop_prefix(line, "Found ") && drop_count(line) && drop_word(line, " time") &&
         drop_prefix(line, " in ") && drop_count(line) && drop_word(line, " sector") &&
         line.empty();
}

// "N sectors differ", "1 sector differs".
bool is_differ_line(std::string_view line) {
  return drop_count(line) && (line == " sectors differ" || line == " sector differs");
}

bool is_blank(std::string_view piece) {
  // An empty piece is blank as well, which lets an empty line and the piece after a final CR pass.
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool is_closing_message(std::string_view piece) {
  // A name follows these openings, so only the start is compared. In the last message a name comes
  // first, so its phrase is searched for anywhere.
  return is_blank(piece) || piece.starts_with("Read error on ") ||
         piece.starts_with("Write error on ") || piece.starts_with("Not found in ") ||
         piece.starts_with("Not rescued in ") || piece == "No sector differs" ||
         is_found_line(piece) || is_differ_line(piece) ||
         piece.find(" goes on past the end of ") != std::string_view::npos;
}

constexpr std::string_view BANNER_START = "tulvo ";
constexpr std::string_view BANNER_END = " - sector lister";
constexpr std::array<std::string_view, 2> SECOND_LINES = {
    "This program lists a file in HEX and ASCII.",
    "This program turns a listing back into bytes.",
};

}  // namespace

bool is_banner_second_line(std::string_view line) {
  return std::find(SECOND_LINES.begin(), SECOND_LINES.end(), line) != SECOND_LINES.end();
}

bool is_banner_line(std::string_view line) {
  if (is_banner_second_line(line)) return true;
  if (!drop_prefix(line, BANNER_START) || !line.ends_with(BANNER_END)) return false;
  // For "tulvo 1.2 - sector lister" this leaves "1.2". A version that is empty or has a space in
  // it is refused.
  const std::string_view version = line.substr(0, line.size() - BANNER_END.size());
  return !version.empty() && version.find(' ') == std::string_view::npos;
}

std::string_view without_prompts(std::string_view line, bool& had_prompt) {
  had_prompt = false;
  if (drop_prefix(line, "Enter filename: ") || drop_prefix(line, "Enter listing: ")) {
    had_prompt = true;
  }
  if (drop_prefix(line, "Enter output device: ") || drop_prefix(line, "Enter output file: ")) {
    had_prompt = true;
  }
  return line;
}

bool is_closing_line(std::string_view line) {
  for (;;) {
    const std::size_t cr = line.find('\r');
    // Each piece between CRs must pass by itself. Without a CR, `cr` is npos and substr takes all
    // that is left.
    if (!is_closing_message(line.substr(0, cr))) return false;
    if (cr == std::string_view::npos) return true;
    line.remove_prefix(cr + 1);
  }
}
