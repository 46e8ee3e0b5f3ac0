// The lines of a page that say something of its sectors rather than show their bytes: a run of
// repeated sectors, sectors that could not be read (and their page), where a match was found,
// and how a sector differs from OTHER's. Pure, as the page renderers are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Upper bound on the length of a repeat line.
inline constexpr std::size_t REPEAT_LINE_CAPACITY = 160;

/// Writes the line that stands for sectors `first` to `last`, each the same as sector `repeated`
/// (the one before `first`), and returns its length: "\n Sector[s] ... the same as sector P\r\n".
std::size_t render_repeat_line(char* out, std::uint64_t first, std::uint64_t last,
                               std::uint64_t repeated);

/// Writes the line that stands for sectors `first` to `last` (`last` >= `first`) that could not be
/// read for `cause`, the system's text for the error, and returns its length:
/// "\n Sector[s] ... could not be read: CAUSE\r\n". The cause is cut to UNREADABLE_CAUSE_LIMIT
/// bytes, and a byte outside ' ' to '~' in it shows as '.', so that the line stays one line.
std::size_t render_unreadable_line(char* out, std::uint64_t first, std::uint64_t last,
                                   std::string_view cause);

/// Writes the page of sectors `first` to `last` (of `sector_size` bytes) that could not be read:
/// the header of `first` with Length `count` (what the input holds there), the line, the form
/// feed. It takes at most page_capacity(name.size(), count) bytes.
std::size_t render_unreadable_page(char* out, std::string_view name, std::uint64_t first,
                                   std::uint64_t last, std::size_t count, std::size_t sector_size,
                                   std::string_view cause);

/// Writes the line of a sector in which a match starts, at `offset` within it (`byte` from the
/// input's start), with `more` matches after it: "\n Found at offset %x (byte %llu)\r\n", or
/// "... and %llu more\r\n". At most page_format::FOUND_LINE_CAPACITY bytes.
std::size_t render_found_line(char* out, std::size_t offset, std::uint64_t byte,
                              std::uint64_t more);

/// Writes "\n Differs from OTHER in N bytes, first at offset %x\r\n" ("in 1 byte" for one).
/// At most page_format::differs_line_capacity(other.size()) bytes.
std::size_t render_differs_line(char* out, std::string_view other, std::size_t bytes,
                                std::size_t first);

/// Writes "\n Differs from OTHER, which ends at offset %x of this sector\r\n". At most
/// page_format::differs_line_capacity(other.size()) bytes.
std::size_t render_other_ends_line(char* out, std::string_view other, std::size_t end);

/// Writes "\n Sector S (Sh) of OTHER could not be read: CAUSE\r\n", the cause bounded and
/// masked as on an unreadable page. At most page_format::other_unreadable_line_capacity(
/// other.size()) bytes.
std::size_t render_other_unreadable_line(char* out, std::uint64_t sector, std::string_view other,
                                         std::string_view cause);
