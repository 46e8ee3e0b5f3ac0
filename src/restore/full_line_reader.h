// The hot path of reading a listing back: full dump lines (16 bytes each) checked and decoded
// at once, a run of them in one loop, with SSSE3 shuffles where the processor has them and a
// table otherwise.
#pragma once

#include <cstddef>

/// Checks and decodes the 48 columns of a full line's cells; false where any is wrong.
bool read_full_cells_portable(const char* cells, unsigned char* out);

/// The same with SSSE3 shuffles: call only where cpu_has_ssse3() (elsewhere it is the portable
/// one).
bool read_full_cells_ssse3(const char* cells, unsigned char* out);

/// True where the 16 characters at `shown` are the bytes at `bytes` as the character column shows
/// them (list/page_text.h's SHOWN_AS).
bool full_line_shows_portable(const char* shown, const unsigned char* bytes);

/// The same with SSE2 compares: call only where cpu_has_ssse3() (elsewhere it is the portable
/// one).
bool full_line_shows_ssse3(const char* shown, const unsigned char* bytes);

/// Reads the 79 columns of full dump line `index` into `out`, none of them an LF; false for
/// anything else, which read_dump_line then names. For a wide line (index NARROW_LINES and up),
/// `line` is where its columns start after its extra leading space.
bool read_full_dump_line(const char* line, std::size_t index, unsigned char* out);

/// A run of full dump lines read at once: the bytes it took, and where it stopped.
struct full_lines_run {
  std::size_t consumed;   ///< bytes taken from the text
  std::size_t lines;      ///< full dump lines read, each with its CR LF
  std::size_t gaps;       ///< lone LFs read above pairs of lines
  bool gap_due;           ///< the LF above a pair is what comes next
  std::size_t differing;  ///< lines read whose character column does not show their cells
};

/// Reads from `text` (`size` bytes, at a line's start) up to `most` full narrow dump lines,
/// from line `index` on, each with its CR LF, and the LF above each pair (the first pair's too
/// where `gap_first`), decoding line `index + n` into out[16n..16n + 16). It stops after the
/// `most`th line or before anything else, which the line-by-line reader then takes. Where
/// `looks_at_shown`, the lines whose character column does not show their cells are counted.
full_lines_run read_full_lines(const char* text, std::size_t size, std::size_t index,
                               std::size_t most, bool gap_first, bool looks_at_shown,
                               unsigned char* out);
