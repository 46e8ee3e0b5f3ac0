// Mapfiles on disk: read whole (bounded), and saved so that a crash never leaves half of one:
// the text goes to a new file beside it (created exclusively, never through a link, under a
// random name), is synced, and is renamed over the old one (MoveFileEx on Windows).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_identity.h"

/// A mapfile of more bytes than this is refused: a 64 MiB map holds some two million blocks.
inline constexpr std::size_t MAP_TEXT_LIMIT = std::size_t{64} << 20;

struct map_text {
  std::string text;
  int error = 0;  ///< errno of the open or read that failed; EFBIG past MAP_TEXT_LIMIT
  std::optional<file_identity> identity;
};

/// The whole of the file `name`, at most `limit` bytes of it (EFBIG past them); a directory
/// is EISDIR.
map_text read_map_text(const std::string& name, std::size_t limit);

/// The start of the existing file `path` (at most `limit` bytes) as --save-map looks at it
/// before replacing it: never waiting on a FIFO, nor following a link at its last part. Only a
/// regular file is read: for anything else `identity` tells what is there.
map_text look_at_saved_map(const std::string& path, std::size_t limit);

/// True where `a` and `b`, names with no link in their folders and nothing at their last parts,
/// would be created as one file: the same folder and the same last part.
bool same_new_place(const std::string& a, const std::string& b);

/// What `name` opens now, or none (with `error` its errno, ENOENT where nothing is there).
std::optional<file_identity> identity_of_name(const std::string& name, int& error);

/// Whether a new file can be made beside `name` (one is made and removed): 0, or the errno, so
/// that a long run learns before it starts that its map could not be saved.
int check_map_folder(const std::string& name);

/// Puts `text` in place of the file `name` as the header says: 0, or the errno of the step
/// that failed (the new file is then removed, and `name` left as it was).
int replace_map_file(const std::string& name, std::string_view text);
