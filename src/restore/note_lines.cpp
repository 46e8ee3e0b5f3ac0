/*
 * Checks the note under a page against that page's sector number and byte count, and yields a
 * fault or none. The opening picks one of three forms, and each is then consumed piece by piece
 * with the line_text helpers until its fixed text and numbers are accounted for. take_repeat_line
 * calls is_note_line first, then check_note_line, and asks says_other_unreadable only of a line
 * that passed.
 */
#include "restore/note_lines.h"

#include "list/page_format.h"
#include "restore/line_text.h"

using namespace line_text;

namespace {

constexpr std::string_view FOUND = " Found at offset ";
constexpr std::string_view DIFFERS = " Differs from ";

/// " Sector S (Sh) of ": the sector and the rest of the line after it.
bool take_other_sector(std::string_view& line, std::uint64_t& sector) {
  // A note names one sector, so the plural opening is refused before take_sector_run could accept
  // it as a run.
  if (line.starts_with(SECTORS)) return false;
  const sector_run run = take_sector_run(line);
  if (!run.well_formed || !drop_prefix(line, " of ")) return false;
  // Refuses a decimal and hex number that disagree or overflow. `sector` is set only on success,
  // while `line` may be partly consumed on failure.
  if (judge_run(run, listing_fault::bad_differs_line) != listing_fault::none) return false;
  sector = run.first.value;
  return true;
}

listing_fault check_found_line(std::string_view line, std::size_t count) {
  constexpr listing_fault BAD = listing_fault::bad_found_line;
  // The caller has already matched this opening, so the result needs no test.
  drop_prefix(line, FOUND);
  const number offset = take_number_front<16>(line);
  if (!offset.valid || offset.overflow || !drop_prefix(line, " (byte ")) return BAD;
  const number byte = take_number_front<10>(line);
  if (!byte.valid || byte.overflow || !drop_prefix(line, ")")) return BAD;
  std::uint64_t more = 0;
  if (drop_prefix(line, " and ")) {
    const number n = take_number_front<10>(line);
    if (!n.valid || n.overflow || n.value == 0 || !drop_prefix(line, " more")) return BAD;
    more = n.value;
  }
  // The first match starts in the page, and each of the others at a later offset of it.
  if (!line.empty() || offset.value >= count || byte.value < offset.value ||
      more > count - 1 - offset.value) {
    // The offset is tested against `count` first, so the subtraction cannot wrap. In a page of 512
    // bytes with a match at 1f0 (496), at most 512 - 1 - 496 = 15 more can start. The byte
    // position counts from further back than the page offset, so it cannot be the smaller.
    return BAD;
  }
  return listing_fault::none;
}

listing_fault check_differs_line(std::string_view line, std::size_t count) {
  constexpr listing_fault BAD = listing_fault::bad_differs_line;
  drop_prefix(line, DIFFERS);
  // The name may hold anything: the line is read from its end.
  if (drop_suffix(line, " of this sector")) {
    const number end = take_number_back<16>(line);
    // What is left of the line after the suffix is the name, which must not be empty. The end must
    // lie below `count`: an OTHER that ends at the page's very end is not this form.
    if (!end.valid || end.overflow || end.value >= count ||
        !drop_suffix(line, ", which ends at offset ") || line.empty()) {
      return BAD;
    }
    return listing_fault::none;
  }
  const number first = take_number_back<16>(line);
  if (!first.valid || first.overflow || !drop_suffix(line, ", first at offset ")) return BAD;
  const bool one = drop_suffix(line, " byte");
  if (!one && !drop_suffix(line, " bytes")) return BAD;
  const number bytes = take_number_back<10>(line);
  // The singular goes with 1 and the plural with the rest. The differing bytes must fit from the
  // first one on: with 512 bytes and a first offset of 1fe (510), 2 pass and 3 do not.
  if (!bytes.valid || bytes.overflow || bytes.value == 0 || (bytes.value == 1) != one ||
      !drop_suffix(line, " in ") || line.empty() || first.value >= count ||
      bytes.value > count - first.value) {
    return BAD;
  }
  return listing_fault::none;
}

}  // namespace

bool is_note_line(std::string_view line) {
  std::uint64_t sector = 0;
  // A sector opening whose numbers are wrong is no note here, so take_repeat_line goes on to read
  // it as a repeat line.
  return line.starts_with(FOUND) || line.starts_with(DIFFERS) || take_other_sector(line, sector);
}

bool says_other_unreadable(std::string_view line) {
  std::uint64_t sector = 0;
  // Looks at the opening alone; the name and the cause are left to check_note_line.
  return !line.starts_with(FOUND) && !line.starts_with(DIFFERS) && take_other_sector(line, sector);
}

listing_fault check_note_line(std::string_view line, std::uint64_t sector, std::size_t count) {
  if (line.starts_with(FOUND)) return check_found_line(line, count);
  if (line.starts_with(DIFFERS)) return check_differs_line(line, count);
  std::uint64_t named = 0;
  if (!take_other_sector(line, named) || named != sector) return listing_fault::bad_differs_line;
  // OTHER's name, then why its sector could not be read.
  const std::size_t because = line.find(page_format::UNREADABLE_TEXT);
  // A position of 0 would mean an empty name.
  if (because == std::string_view::npos || because == 0 ||
      !is_cause_text(line.substr(because + page_format::UNREADABLE_TEXT.size()))) {
    return listing_fault::bad_differs_line;
  }
  return listing_fault::none;
}
